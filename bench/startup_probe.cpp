// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up probe, run as a process of its own by bench_startup: starts like the editor's main()
// and quits as soon as the first paint of the watched widget is done.
//   startup_probe editor BANK   the editor on BANK; watches the grid view
//   startup_probe label         a main window of the editor's size showing a line of text in a
//                               QLabel; watches the label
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
    const bool bEditor = argc == 3 && std::strcmp(argv[1], "editor") == 0;
    if (!bEditor && !(argc == 2 && std::strcmp(argv[1], "label") == 0))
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
        return QApplication::exec();
    }
    QMainWindow window;
    auto* pLabel = new QLabel(QStringLiteral("Style & Co 0"));
    window.setCentralWidget(pLabel);
    window.resize(808, 340);
    window.show();
    pLabel->installEventFilter(&quit);
    return QApplication::exec();
}
