// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up probe, run as a process of its own by bench_startup: starts like the editor's main()
// and quits as soon as the first paint of the watched widget is done.
//   startup_probe editor BANK   the editor on BANK; watches the grid view
//   startup_probe size BANK     the same, and prints the editor's window size ("W H") once the
//                               grid has been painted
//   startup_probe label W H     a main window of W by H pixels (the editor's size) showing a
//                               line of text in a QLabel; watches the label
//   startup_probe shot BANK FIRST LATER
//                               the editor on BANK; saves its window as the window system
//                               shows it right after the grid's first paint into the image
//                               FIRST, and two seconds later (what the editor does after that
//                               paint done) into LATER, then quits: to compare the first frame
//                               of one build with another's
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
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{

// Ends the run right after the first paint of the widget it watches: once the events of that
// paint (the rest of the window's frame, painted and handed to the window system in the same
// call) are done, the next turn of the event loop quits, and nothing else the loop would
// deliver in that turn runs (what the editor defers until after its first paint starts from
// such events). Installed on the application, it sees every event.
class FirstPaintQuit : public QObject
{
public:
    explicit FirstPaintQuit(QObject* pParent = nullptr) : QObject(pParent) {}

    void Watch(QObject* pWidget) { m_pWatched = pWidget; }
    // Instead of quitting, calls onPainted once at the same point and lets the run go on.
    void InsteadOfQuitting(std::function<void()> onPainted) { m_onPainted = std::move(onPainted); }

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (m_bQuitting)
            return true;
        if (pWatched == this && pEvent->type() == kQuitEvent)
        {
            if (m_onPainted)
            {
                m_onPainted();
                return true;
            }
            m_bQuitting = true;
            QCoreApplication::exit(0);
            return true;
        }
        if (!m_bSeen && pWatched == m_pWatched && pEvent->type() == QEvent::Paint)
        {
            m_bSeen = true;
            // Posted events are delivered from the event loop, not from within a paint; this
            // one goes before the others posted meanwhile.
            QCoreApplication::postEvent(this, new QEvent(kQuitEvent), Qt::HighEventPriority);
        }
        return QObject::eventFilter(pWatched, pEvent);
    }

private:
    static constexpr QEvent::Type kQuitEvent = static_cast<QEvent::Type>(QEvent::User + 1);
    QObject* m_pWatched = nullptr;
    std::function<void()> m_onPainted;
    bool m_bSeen = false;
    bool m_bQuitting = false;
};

constexpr int kGiveUpMs = 20000;
constexpr int kLaterShotMs = 2000;

// The window as the window system shows it, into an image file; false when it cannot be saved.
bool SaveShot(QWidget* pWindow, const char* pszFile)
{
    QScreen* pScreen = pWindow->screen();
    return pScreen != nullptr &&
           pScreen->grabWindow(pWindow->winId()).save(QString::fromLocal8Bit(pszFile));
}

} // namespace

int main(int argc, char** argv)
{
    const bool bSize = argc == 3 && std::strcmp(argv[1], "size") == 0;
    const bool bShot = argc == 5 && std::strcmp(argv[1], "shot") == 0;
    const bool bEditor = bSize || bShot || (argc == 3 && std::strcmp(argv[1], "editor") == 0);
    const bool bLabel = argc == 4 && std::strcmp(argv[1], "label") == 0;
    if (!bEditor && !bLabel)
        return 2;
    QApplication application(argc, argv);
    FirstPaintQuit quit;
    // A paint that never comes must not hang the benchmark.
    QTimer::singleShot(kGiveUpMs, qApp, [] { QCoreApplication::exit(3); });
    // Exiting the loop: the application's objects are taken down as in any run, seen by no
    // filter.
    const auto Run = [&quit] {
        qApp->installEventFilter(&quit);
        const int nResult = QApplication::exec();
        qApp->removeEventFilter(&quit);
        return nResult;
    };
    if (bEditor)
    {
        CTavrelApp tavrel;
        if (!tavrel.InitInstance(ParseCommandLine({QString::fromLocal8Bit(argv[2])})))
            return 1;
        CMainFrame* pFrame = tavrel.GetMainFrame();
        quit.Watch(pFrame->GetView());
        if (bShot)
            quit.InsteadOfQuitting([pFrame, argv] {
                if (!SaveShot(pFrame, argv[3]))
                    QCoreApplication::exit(4);
                QTimer::singleShot(kLaterShotMs, pFrame, [pFrame, argv] {
                    QCoreApplication::exit(SaveShot(pFrame, argv[4]) ? 0 : 4);
                });
            });
        const int nResult = Run();
        if (bSize)
            std::printf("%d %d\n", tavrel.GetMainFrame()->width(), tavrel.GetMainFrame()->height());
        return nResult;
    }
    QMainWindow window;
    auto* pLabel = new QLabel(QStringLiteral("Style & Co 0"));
    window.setCentralWidget(pLabel);
    window.resize(std::atoi(argv[2]), std::atoi(argv[3]));
    window.show();
    quit.Watch(pLabel);
    return Run();
}
