// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/frame_commands.h"
#include "app/shell/frame_status_bar.h"
#include "res/shell_resource_ids.h"

#include <QAccessible>
#include <QAction>
#include <QHelpEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

// The menu bar as text: one line per menu, items separated by " | ", "-" for a separator and
// "(grey)" after a disabled item; an item's key, as the menu shows it, follows a tab; hidden
// items are left out.
static QStringList MenuTree(QMenuBar* pMenuBar)
{
    QStringList lines;
    for (QAction* pMenuAction : pMenuBar->actions())
    {
        QStringList items;
        // Each entry of the menu bar must carry a submenu, because menu() is used without a null
        // check.
        for (QAction* pItem : pMenuAction->menu()->actions())
        {
            if (!pItem->isVisible())
                continue;
            QString strItem = pItem->isSeparator() ? QStringLiteral("-") : pItem->text();
            // shortcut() is the first of an action's keys, so Undo shows Ctrl+Z and not its other
            // key, Alt+Backspace. toString() defaults to the portable form, which keeps the
            // expected texts the same on every platform.
            if (!pItem->shortcut().isEmpty())
                strItem += QLatin1Char('\t') + pItem->shortcut().toString();
            if (!pItem->isEnabled())
                strItem += QStringLiteral("(grey)");
            // The check mark follows the grey mark, so a disabled, unchecked item would end in
            // "(grey)[ ]".
            if (pItem->isCheckable())
                strItem += pItem->isChecked() ? QStringLiteral("[x]") : QStringLiteral("[ ]");
            items << strItem;
        }
        lines << pMenuAction->text() + QStringLiteral(": ") + items.join(QStringLiteral(" | "));
    }
    return lines;
}

// Tests the menus, keys, toolbar and status bar wired together on a real QMainWindow. Qt Test
// calls init() before and cleanup() after each test, and for each data row too, so a text, file
// list or lock state changed by one test never reaches the next. Handlers only record command ids,
// which lets keys() see exactly what a key set off.
class TestFrameParts : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void menuTree();
    void accessibleNamesHoldNoKeys();
    void stepText_data();
    void stepText();
    void recentFilesTakeThePlaceOfTheGreyItem();
    void longRecentPathIsShortenedWithItsWholePathInTheTip();
    void keys_data();
    void keys();
    void noKeyBelongsToTwoCommands();
    void toolBar();
    void statusPrompts_data();
    void statusPrompts();
    void toolBarPromptsAndIdle();
    void indicators();

private:
    QMainWindow* m_pWindow = nullptr;
    FrameCommands* m_pCommands = nullptr;
    FrameStatusBar* m_pStatusBar = nullptr;
    // Made by addToolBar(), so the window owns it. The status bar passes to the window through
    // setStatusBar(). Neither is deleted separately.
    QToolBar* m_pToolBar = nullptr;
    // Ids of the commands fired, in order. The handlers set in init() append to it.
    QList<int> m_fired;
};

// Builds the whole frame in dependent steps: the menus and toolbar exist before the status bar
// watches them, and handlers are set before the commands without one are disabled.
void TestFrameParts::init()
{
    m_pWindow = new QMainWindow;
    m_pCommands = new FrameCommands(m_pWindow);
    m_pCommands->BuildMenuBar(m_pWindow->menuBar());
    m_pToolBar = m_pWindow->addToolBar(QStringLiteral("Toolbar"));
    QVERIFY(m_pCommands->LoadToolBar(m_pToolBar, kMainFrameResource));
    m_pStatusBar = new FrameStatusBar(m_pWindow);
    m_pWindow->setStatusBar(m_pStatusBar);
    // The leading ID_SEPARATOR stands for the message pane. The count passed is 4, but
    // IndicatorCount() then reports 3, as indicators() checks.
    const int anIndicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM,
                                ID_INDICATOR_SCRL};
    QVERIFY(m_pStatusBar->SetIndicators(anIndicators, 4));
    for (QMenu* pMenu : m_pCommands->Menus())
        m_pStatusBar->WatchMenu(pMenu);
    m_pStatusBar->WatchToolBar(m_pToolBar);
    m_fired.clear();
    // The list decides what is enabled in the tests below. ID_EDIT_CUT is left out, and the Cut
    // rows in keys_data() rely on that; adding a command here can change the grey marks expected
    // in menuTree(). The lambda copies nCommand, since the loop variable is gone by the time a
    // handler runs.
    for (int nCommand :
         {ID_FILE_NEW,        ID_FILE_OPEN,       ID_FILE_SAVE,    ID_FILE_SAVE_AS,
          ID_FILE_PRINT,      ID_APP_EXIT,        ID_APP_ABOUT,    AFX_IDW_TOOLBAR,
          AFX_IDW_STATUS_BAR, ID_HELP_FINDER,     ID_CONTEXT_HELP, ID_HELP,
          ID_WINDOW_NEW,      ID_EDIT_UNDO,       ID_EDIT_REDO,    ID_EDIT_COPY,
          ID_EDIT_PASTE,      ID_EDIT_SELECT_ALL, ID_EDIT_FIND,    ID_VIEW_ARRANGEMENT_PANEL,
          ID_NEXT_PANE,       ID_PREV_PANE,       ID_FILE_CLOSE})
        QVERIFY(m_pCommands->SetHandler(nCommand, [this, nCommand] { m_fired << nCommand; }));
    // Has to follow the loop above: run earlier, it would find no handlers and disable commands
    // the tests expect to act.
    m_pCommands->DisableUnhandled();
}

void TestFrameParts::cleanup()
{
    // Takes the toolbar and status bar with it, so their pointers must not be used again until
    // init() has set them anew.
    delete m_pWindow;
    m_pWindow = nullptr;
}

void TestFrameParts::menuTree()
{
    // One string per menu. Adjacent literals join, so only the comma after each menu separates the
    // entries. The toggles read "[ ]" because nothing in the setup checks them.
    const QStringList expected = {
        "&File: New &Bank...(grey) | &Open...\tCtrl+O | Save &As...\tCtrl+Shift+S | "
        "Re&vert to Opened(grey) | - | &Print...\tCtrl+P | Print Se&t List...\tCtrl+Shift+P(grey) "
        "| "
        "- | New &Window\tCtrl+Shift+N | - | Recent File(grey) | - | E&xit\tCtrl+Q",
        "&Edit: &Undo\tCtrl+Z | &Redo\tCtrl+Y | &History...\tCtrl+H(grey) | - | &Copy\tCtrl+C | "
        "&Paste\tCtrl+V | &Insert Copy\tIns(grey) | &Delete\tDel(grey) | "
        "Add to Se&t List\tCtrl+Shift+L(grey) | - | "
        "Select &All\tCtrl+A | - | &Find...\tCtrl+F | - | Pr&operties...\tAlt+Return(grey)",
        "&View: &Toolbar[ ] | &Status Bar[ ] | &Arrangement Panel[ ] | Set &List...\tCtrl+L(grey) "
        "| - | "
        "&Next Page\tCtrl+PgDown(grey) | &Previous Page\tCtrl+PgUp(grey)",
        "&Help: &About Tavrel... | - | &Index | &Context Help",
    };
    QCOMPARE(MenuTree(m_pWindow->menuBar()), expected);
}

// What assistive technology reads of the menus and the toolbar: each item's name without the
// key, and the key as the item's shortcut.
void TestFrameParts::accessibleNamesHoldNoKeys()
{
    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    QStringList named;
    for (QMenu* pMenu : m_pCommands->Menus())
    {
        QAccessibleInterface* pMenuReader = QAccessible::queryAccessibleInterface(pMenu);
        QVERIFY(pMenuReader);
        // Separators count as children too, so the numbers must agree without leaving any out.
        QCOMPARE(pMenuReader->childCount(), pMenu->actions().size());
        for (int i = 0; i < pMenuReader->childCount(); ++i)
        {
            QAccessibleInterface* pItem = pMenuReader->child(i);
            const QString strName = pItem->text(QAccessible::Name);
            QVERIFY2(!strName.contains(QLatin1Char('\t')), qPrintable(strName));
            // Separators are still checked for a tab above, but they have no name and key worth
            // collecting.
            if (pItem->role() != QAccessible::Separator)
                named << strName + QLatin1Char('=') + pItem->text(QAccessible::Accelerator);
        }
    }
    // A sample in the form name=key, with the "&" gone from the names. About has no shortcut of
    // its own, so its menu mnemonic is reported instead: "&About Tavrel..." gives Alt+A.
    for (const char* pszItem :
         {"Open...=Ctrl+O", "Undo=Ctrl+Z", "Redo=Ctrl+Y", "Find...=Ctrl+F",
          "New Window=Ctrl+Shift+N", "Save As...=Ctrl+Shift+S", "About Tavrel...=Alt+A"})
        QVERIFY2(named.contains(QLatin1String(pszItem)), qPrintable(named.join(u',')));
    for (QAction* pAction : m_pToolBar->actions())
    {
        if (pAction->isSeparator())
            continue;
        // The accessible object belongs to the button the toolbar made for the action, not to the
        // action itself.
        QAccessibleInterface* pButton =
            QAccessible::queryAccessibleInterface(m_pToolBar->widgetForAction(pAction));
        QVERIFY(pButton);
        const QString strName = pButton->text(QAccessible::Name);
        QVERIFY2(!strName.isEmpty() && !strName.contains(QLatin1Char('\t')), qPrintable(strName));
    }
}

void TestFrameParts::stepText_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("text");
    QTest::newRow("undo a paste") << ID_EDIT_UNDO << "Paste of 8 arrangements"
                                  << "&Undo Paste of 8 arrangements";
    QTest::newRow("redo") << ID_EDIT_REDO << "Tempo"
                          << "&Redo Tempo";
    // An empty step brings back the bare verb, with no trailing space.
    QTest::newRow("nothing to undo") << ID_EDIT_UNDO << ""
                                     << "&Undo";
    // Qt reads a single "&" as a mnemonic mark, so one inside the step must be doubled to be shown
    // as itself.
    QTest::newRow("ampersand") << ID_EDIT_UNDO << "Rename R&B"
                               << "&Undo Rename R&&B";
    QTest::newRow("tab") << ID_EDIT_REDO << "Rename A\tB"
                         << "&Redo Rename A\uFFFDB";
}

void TestFrameParts::stepText()
{
    QFETCH(int, command);
    QFETCH(QString, step);
    QFETCH(QString, text);
    QAction* pAction = m_pCommands->Action(command);
    // Copied before the text changes, to show that rewording the item leaves all its keys in
    // place.
    const QList<QKeySequence> keys = pAction->shortcuts();
    m_pCommands->SetStepText(command, step);
    QCOMPARE(pAction->text(), text);
    QCOMPARE(pAction->shortcuts(), keys);
    // The prompt stays general and must not pick up the step's name. The rows use only Undo and
    // Redo, so two cases are enough.
    QCOMPARE(FrameCommands::Prompt(pAction),
             command == ID_EDIT_UNDO ? QStringLiteral("Undo the last action")
                                     : QStringLiteral("Redo the previously undone action"));
}

void TestFrameParts::recentFilesTakeThePlaceOfTheGreyItem()
{
    QMenu* pFile = m_pCommands->Menus().first();
    // Counts the grey placeholder, which is in the menu while there are no recent files.
    const qsizetype nItemsWithoutFiles = pFile->actions().size();
    m_pCommands->ShowRecentFiles({"/b/one.arr", "/b/two.arr"});
    QCOMPARE(
        MenuTree(m_pWindow->menuBar()).first(),
        QStringLiteral("&File: New &Bank...(grey) | &Open...\tCtrl+O | Save &As...\tCtrl+Shift+S | "
                       "Re&vert to Opened(grey) | - | &Print...\tCtrl+P | "
                       "Print Se&t List...\tCtrl+Shift+P(grey) | - | New &Window\tCtrl+Shift+N | "
                       "- | &1 /b/one.arr | &2 /b/two.arr | - | E&xit\tCtrl+Q"));
    // The menu holds the entries shown and nothing hidden: the greyed item and the 14 unused
    // entries are not in it.
    QCOMPARE(pFile->actions().size(), nItemsWithoutFiles + 1);
    for (QAction* pItem : pFile->actions())
        QVERIFY(pItem->isVisible());
    // Stays -1 if the handler is never called, so a lost trigger cannot pass for index 0.
    int nChosen = -1;
    m_pCommands->SetRecentFileHandler([&nChosen](int nIndex) { nChosen = nIndex; });
    // Indexes count from 0 while the labels count from 1: at(1) is the entry shown as "&2", and
    // the handler must receive 1.
    m_pCommands->RecentFileActions().at(1)->trigger();
    QCOMPARE(nChosen, 1);
    QCOMPARE(FrameCommands::Prompt(m_pCommands->RecentFileActions().at(1)),
             QStringLiteral("Open this document"));
    m_pCommands->ShowRecentFiles({});
    QVERIFY(MenuTree(m_pWindow->menuBar()).first().contains("Recent File(grey)"));
    QCOMPARE(pFile->actions().size(), nItemsWithoutFiles);
    // The placeholder must return to its old place and not to the end of the menu. The last three
    // items are the placeholder, a separator and Exit, hence size minus 3.
    QCOMPARE(pFile->actions().at(int(nItemsWithoutFiles) - 3),
             m_pCommands->RecentFilePlaceholder());
}

void TestFrameParts::longRecentPathIsShortenedWithItsWholePathInTheTip()
{
    const QString strPath = QStringLiteral("/media/music/keyboard backups/2026/autumn tour/"
                                           "rehearsal set/second night/Ballads and Waltzes.arr");
    m_pCommands->ShowRecentFiles({strPath});
    QAction* pEntry = m_pCommands->RecentFileActions().at(0);
    // The cut falls in the middle: "autumn tour/rehearsal set/second night" gives way to one
    // ellipsis, while the start of the path and the whole file name stay readable.
    QCOMPARE(
        pEntry->text(),
        QStringLiteral("&1 /media/music/keyboard backups/2026/\u2026/Ballads and Waltzes.arr"));
    QCOMPARE(pEntry->toolTip(), strPath);

    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    QMenu* pFile = m_pCommands->Menus().first();
    // popup() returns at once, where exec() would block the test. The menu has to be laid out
    // before actionGeometry() can give the entry's real place.
    pFile->popup(m_pWindow->mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(pFile));
    const QRect entry = pFile->actionGeometry(pEntry);
    // Sent straight to the menu, so neither a real pointer nor the hover delay is involved. The
    // event needs the same point twice, in menu and in screen coordinates.
    QHelpEvent help(QEvent::ToolTip, entry.center(), pFile->mapToGlobal(entry.center()));
    QCoreApplication::sendEvent(pFile, &help);
    QTRY_COMPARE(QToolTip::text(), strPath);
    // The menu's other items show no tooltip.
    const QRect open = pFile->actionGeometry(m_pCommands->Action(ID_FILE_OPEN));
    // The tip of the long path is still up at this point, so this event must also make it go away.
    QHelpEvent other(QEvent::ToolTip, open.center(), pFile->mapToGlobal(open.center()));
    QCoreApplication::sendEvent(pFile, &other);
    // Qt hides a tooltip after a short delay, so the check is repeated until it holds or times
    // out.
    QTRY_VERIFY(!QToolTip::isVisible());
    pFile->hide();
}

void TestFrameParts::keys_data()
{
    // One row per key, not per command: Undo appears with both Ctrl+Z and Alt+Backspace.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("command"); // the command the key belongs to
    QTest::addColumn<bool>("acts");   // whether anything answers it here
    QTest::newRow("Ctrl+N") << "Ctrl+N" << ID_FILE_NEW << true;
    QTest::newRow("Ctrl+O") << "Ctrl+O" << ID_FILE_OPEN << true;
    QTest::newRow("Ctrl+S") << "Ctrl+S" << ID_FILE_SAVE << true;
    QTest::newRow("Ctrl+P") << "Ctrl+P" << ID_FILE_PRINT << true;
    QTest::newRow("F1") << "F1" << ID_HELP << true;
    QTest::newRow("Ctrl+Z") << "Ctrl+Z" << ID_EDIT_UNDO << true;
    // Cut keeps its keys although it has no handler here: the key must be assigned, yet the action
    // disabled.
    QTest::newRow("Ctrl+X") << "Ctrl+X" << ID_EDIT_CUT << false;
    QTest::newRow("Ctrl+C") << "Ctrl+C" << ID_EDIT_COPY << true;
    QTest::newRow("Ctrl+V") << "Ctrl+V" << ID_EDIT_PASTE << true;
    QTest::newRow("Ctrl+F") << "Ctrl+F" << ID_EDIT_FIND << true;
    QTest::newRow("Alt+Backspace") << "Alt+Backspace" << ID_EDIT_UNDO << true;
    QTest::newRow("Shift+Del") << "Shift+Del" << ID_EDIT_CUT << false;
    QTest::newRow("Ctrl+Ins") << "Ctrl+Ins" << ID_EDIT_COPY << true;
    QTest::newRow("Shift+Ins") << "Shift+Ins" << ID_EDIT_PASTE << true;
    QTest::newRow("F6") << "F6" << ID_NEXT_PANE << true;
    QTest::newRow("Shift+F6") << "Shift+F6" << ID_PREV_PANE << true;
    QTest::newRow("Ctrl+Tab") << "Ctrl+Tab" << ID_NEXT_PANE << true;
    QTest::newRow("Ctrl+Shift+Tab") << "Ctrl+Shift+Tab" << ID_PREV_PANE << true;
    QTest::newRow("Ctrl+Y") << "Ctrl+Y" << ID_EDIT_REDO << true;
    QTest::newRow("Ctrl+Shift+Z") << "Ctrl+Shift+Z" << ID_EDIT_REDO << true;
    QTest::newRow("Ctrl+A") << "Ctrl+A" << ID_EDIT_SELECT_ALL << true;
    QTest::newRow("Ctrl+Shift+N") << "Ctrl+Shift+N" << ID_WINDOW_NEW << true;
    QTest::newRow("Ctrl+Q") << "Ctrl+Q" << ID_APP_EXIT << true;
    QTest::newRow("Ctrl+W") << "Ctrl+W" << ID_FILE_CLOSE << true;
    QTest::newRow("Ctrl+Shift+S") << "Ctrl+Shift+S" << ID_FILE_SAVE_AS << true;
}

void TestFrameParts::keys()
{
    QFETCH(QString, keys);
    QFETCH(int, command);
    QFETCH(bool, acts);
    // Parsed in the portable form, so the names in the table mean the same keys under any locale.
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    QAction* pAction = m_pCommands->Action(command);
    QVERIFY(pAction);
    // Looks for the key among all of the command's keys, because several commands have more than
    // one.
    QVERIFY(pAction->shortcuts().contains(sequence));
    QCOMPARE(pAction->isEnabled(), acts);

    m_pWindow->show();
    // Waiting for exposure would not do: Qt matches shortcuts only for the active window.
    QVERIFY(QTest::qWaitForWindowActive(m_pWindow));
    QTest::keySequence(m_pWindow, sequence);
    // Comparing the whole list also catches a key that fires twice or sets off a second command.
    // For a disabled command the list must stay empty.
    QCOMPARE(m_fired, acts ? QList<int>{command} : QList<int>{});
}

void TestFrameParts::noKeyBelongsToTwoCommands()
{
    // Two enabled actions sharing a key make it ambiguous in Qt, and then neither is triggered.
    // Remembering the first owner lets the failure name both.
    QMap<QKeySequence, QString> owners;
    for (QAction* pAction : m_pWindow->actions())
    {
        for (const QKeySequence& key : pAction->shortcuts())
        {
            QVERIFY2(!owners.contains(key),
                     qPrintable(key.toString() + " belongs to " + owners.value(key) + " and " +
                                pAction->text()));
            owners.insert(key, pAction->text());
        }
    }
    // Guards against an empty pass: had the window no actions, the loop would find no clash, but
    // this lookup would then return an empty string and fail.
    QCOMPARE(owners.value(QKeySequence(QStringLiteral("Ctrl+Tab"))), QStringLiteral("Next Pane"));
}

void TestFrameParts::toolBar()
{
    const QList<QAction*> actions = m_pToolBar->actions();
    QCOMPARE(actions.size(), 4);
    // Compares pointers: the toolbar must hold the very actions the menus use, so that enabling
    // and handlers stay common to both.
    QCOMPARE(actions.at(0), m_pCommands->Action(ID_FILE_OPEN));
    QCOMPARE(actions.at(1), m_pCommands->Action(ID_FILE_SAVE_AS));
    QVERIFY(actions.at(2)->isSeparator());
    QCOMPARE(actions.at(3), m_pCommands->Action(ID_APP_ABOUT));
    QCOMPARE(m_pToolBar->iconSize(), QSize(16, 15));
    // The tips drop the mnemonic and the dots, so "Save &As..." becomes "Save As". The empty entry
    // keeps the indexes in step with the separator at 2.
    const QStringList tips = {"Open", "Save As", "", "About"};
    for (int i = 0; i < 4; ++i)
    {
        if (actions.at(i)->isSeparator())
            continue;
        auto* pButton = qobject_cast<QToolButton*>(m_pToolBar->widgetForAction(actions.at(i)));
        QVERIFY(pButton);
        QCOMPARE(pButton->toolTip(), tips.at(i));
        QVERIFY(!actions.at(i)->icon().isNull());
    }
    // An id with no toolbar to load must be reported as 0, where init() requires a nonzero result.
    QCOMPARE(m_pCommands->LoadToolBar(m_pToolBar, 4711), 0);
}

void TestFrameParts::statusPrompts_data()
{
    // Index into Menus(), in menu bar order: 0 File, 1 Edit, 2 View, 3 Help. The command must
    // belong to that menu.
    QTest::addColumn<int>("menu");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("Open") << 0 << ID_FILE_OPEN << "Open an existing document";
    QTest::newRow("Save As") << 0 << ID_FILE_SAVE_AS << "Save the active document with a new name";
    QTest::newRow("Exit") << 0 << ID_APP_EXIT << "Quit the application; prompts to save documents";
    QTest::newRow("New Window") << 0 << ID_WINDOW_NEW
                                << "Start another Tavrel in a window of its own";
    QTest::newRow("Undo") << 1 << ID_EDIT_UNDO << "Undo the last action";
    QTest::newRow("Redo") << 1 << ID_EDIT_REDO << "Redo the previously undone action";
    QTest::newRow("Copy") << 1 << ID_EDIT_COPY << "Copy the selection and put it on the Clipboard";
    QTest::newRow("Paste") << 1 << ID_EDIT_PASTE << "Insert Clipboard contents";
    QTest::newRow("Select All") << 1 << ID_EDIT_SELECT_ALL << "Select the entire document";
    QTest::newRow("Find") << 1 << ID_EDIT_FIND << "Find the specified text";
    QTest::newRow("Toolbar") << 2 << AFX_IDW_TOOLBAR << "Show or hide the toolbar";
    QTest::newRow("Status Bar") << 2 << AFX_IDW_STATUS_BAR << "Show or hide the status bar";
    QTest::newRow("Arrangement Panel")
        << 2 << ID_VIEW_ARRANGEMENT_PANEL << "Show or hide the arrangement panel";
    QTest::newRow("About") << 3 << ID_APP_ABOUT
                           << "Display program information, version number and copyright";
    // With no prompt of its own, the item must blank the message instead of leaving the idle text
    // or the previous prompt.
    QTest::newRow("Index") << 3 << ID_HELP_FINDER << "";
    QTest::newRow("Context Help") << 3 << ID_CONTEXT_HELP << "";
}

void TestFrameParts::statusPrompts()
{
    QFETCH(int, menu);
    QFETCH(int, command);
    QFETCH(QString, prompt);
    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    QCOMPARE(m_pStatusBar->MessageText(), QStringLiteral("Press F1 for Help"));
    QMenu* pMenu = m_pCommands->Menus().at(menu);
    pMenu->popup(m_pWindow->mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(pMenu));
    // Highlights the item as the pointer or arrow keys would, but does not trigger it.
    pMenu->setActiveAction(m_pCommands->Action(command));
    QCOMPARE(m_pStatusBar->MessageText(), prompt);
    pMenu->hide();
    // Closing the menu without choosing anything must bring the idle text back.
    QCOMPARE(m_pStatusBar->MessageText(), QStringLiteral("Press F1 for Help"));
}

void TestFrameParts::toolBarPromptsAndIdle()
{
    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    QWidget* pButton = m_pToolBar->widgetForAction(m_pCommands->Action(ID_FILE_OPEN));
    // Enter and Leave go directly to the button, so the result does not depend on where the real
    // pointer happens to be.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(pButton, &enter);
    QCOMPARE(m_pStatusBar->MessageText(), QStringLiteral("Open an existing document"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(pButton, &leave);
    QCOMPARE(m_pStatusBar->MessageText(), QStringLiteral("Press F1 for Help"));
}

void TestFrameParts::indicators()
{
    QCOMPARE(m_pStatusBar->IndicatorCount(), 3);
    // Until SetLockKeys() is called, every indicator is blank.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_pStatusBar->IndicatorText(i), QString());
    // The values are in the order Caps, Num, Scroll, like the panes. A key that is off shows an
    // empty text.
    m_pStatusBar->SetLockKeys({true, false, true});
    QCOMPARE(m_pStatusBar->IndicatorText(0), QStringLiteral("CAP"));
    QCOMPARE(m_pStatusBar->IndicatorText(1), QString());
    QCOMPARE(m_pStatusBar->IndicatorText(2), QStringLiteral("SCRL"));
    // Every state is turned round, to show that an indicator set earlier is cleared and not just
    // that new ones light up.
    m_pStatusBar->SetLockKeys({false, true, false});
    QCOMPARE(m_pStatusBar->IndicatorText(0), QString());
    QCOMPARE(m_pStatusBar->IndicatorText(1), QStringLiteral("NUM"));

    // A valid first entry does not save the list: one unknown id makes the whole call return 0.
    const int anBad[] = {ID_SEPARATOR, 0xE7FF};
    QCOMPARE(m_pStatusBar->SetIndicators(anBad, 2), 0);
    // The message pane has to come first, so a list that opens with an indicator is refused even
    // though its id is known.
    const int anNoMessagePane[] = {ID_INDICATOR_CAPS};
    QCOMPARE(m_pStatusBar->SetIndicators(anNoMessagePane, 1), 0);
    // Both refused lists must leave the three panes from init() as they were.
    QCOMPARE(m_pStatusBar->IndicatorCount(), 3);
}

// Widgets, menus and tooltips need a full QApplication, so this test has to have a window system
// platform to run on.
QTEST_MAIN(TestFrameParts)
#include "test_frame_parts.moc"
