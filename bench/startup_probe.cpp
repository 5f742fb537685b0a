// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up probe, run as a process of its own by bench_startup: starts like the editor's main()
// and quits as soon as the first paint of the watched widget is done.
//   startup_probe editor BANK   the editor on BANK; watches the grid view
//   startup_probe size BANK     the same, and prints the editor's window size ("W H") once the
//                               grid has been painted
//   startup_probe label W H     a main window of W by H pixels (the editor's size) showing a
//                               line of text in a QLabel; watches the label
// Both modes are this same program, so loading and initialising Qt cost them the same, and
// both show text, so both pay the font set-up.

#include "app/editor/tavrel_view.h"
#include "app/shell/command_line.h"
#include "app/shell/main_frame.h"
#include "app/shell/tavrel_app.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Quits the application right after the first paint of the widget it watches.
class FirstPaintQuit : public QObject
{
public:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint && !m_bSeen)
        {
            m_bSeen = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(pWatched, pEvent);
    }

private:
    bool m_bSeen = false;
};

constexpr int kGiveUpMs = 20000;

} // namespace

int main(int argc, char** argv)
{
    const bool bSize = argc == 3 && std::strcmp(argv[1], "size") == 0;
    const bool bEditor = bSize || (argc == 3 && std::strcmp(argv[1], "editor") == 0);
    const bool bLabel = argc == 4 && std::strcmp(argv[1], "label") == 0;
    if (!bEditor && !bLabel)
        return 2;
    QApplication application(argc, argv);
    FirstPaintQuit quit;
    // A paint that never comes must not hang the benchmark.
    QTimer::singleShot(kGiveUpMs, qApp, [] { QCoreApplication::exit(3); });
    if (bEditor)
    {
        CTavrelApp tavrel;
        if (!tavrel.InitInstance(ParseCommandLine({QString::fromLocal8Bit(argv[2])})))
            return 1;
        tavrel.GetMainFrame()->GetView()->installEventFilter(&quit);
        const int nResult = QApplication::exec();
        if (bSize)
            std::printf("%d %d\n", tavrel.GetMainFrame()->width(), tavrel.GetMainFrame()->height());
        return nResult;
    }
    QMainWindow window;
    auto* pLabel = new QLabel(QStringLiteral("Style & Co 0"));
    window.setCentralWidget(pLabel);
    window.resize(std::atoi(argv[2]), std::atoi(argv[3]));
    window.show();
    pLabel->installEventFilter(&quit);
    return QApplication::exec();
}
