// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's Edit > History... (Ctrl+H) on the offscreen platform, with the shared
// history in a folder of the test's own: it lists the bank's steps from tavrel-cli and from the
// editor in their words, choosing one undoes back to it as new steps, and after the window is
// opened again its Undo reaches into the earlier session's step; the profile's setting that
// turns the history off, and its age limit. CTest runs each function as a process of its own.

#include "app/editor/arrangement_dlg.h"
#include "app/editor/shell_settings.h"
#include "app/editor/tavrel_view.h"
#include "app/shell/frame_commands.h"
#include "app/shell/main_frame.h"
#include "app/shell/tavrel_app.h"
#include "res/dialog_templates.h"
#include "res/shell_resource_ids.h"
#include "tests/app/app_test_support.h"
#include "tests/support/bank_builder.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <filesystem>
#include <memory>

using namespace tavrel::test;

namespace
{

ShellCommand OpenCommand(const std::string& strBank)
{
    ShellCommand command;
    command.nKind = ShellCommand::FileOpen;
    command.strFile = QString::fromStdString(strBank);
    return command;
}

// Record nIndex of a layout 164 bank: the 32-byte header, then the records.
Bytes RecordOf(const Bytes& file, int nIndex)
{
    return Slice(file, 32 + static_cast<std::int64_t>(nIndex) * 164, 164);
}

} // namespace

class TestHistoryDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_profile.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_profile.path());
        QFile::setPermissions(m_runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_profile.path()));
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(m_dir.Path("state")));
        qunsetenv("TAVREL_HISTORY");
    }

    void cleanup()
    {
        m_pApp.reset();
        m_pMessages.reset();
    }

    void listsEveryProgramsStepsAndUndoesBackToTheOneChosen()
    {
        const std::string strBank =
            BankBuilder(164).AddRecord("Intro").AddRecord("Verse").AddRecord("End").WriteTo(
                m_dir, "history.arr");
        const Bytes original = ReadFile(strBank);
        QCOMPARE(RunCli({"rename", QString::fromStdString(strBank), "1", "Chorus"}), 0);
        const Bytes afterCli = ReadFile(strBank);

        Start(strBank);
        QVERIFY(RenameCell(0, QStringLiteral("Opening")));
        const Bytes afterEditor = ReadFile(strBank);
        QVERIFY(afterEditor != afterCli);

        // Ctrl+H opens it; the newest step comes first, each with its program and words.
        QStringList rows;
        bool bShown = false;
        OnNextModal<QDialog>([&](QDialog* pDialog) {
            bShown = true;
            auto* pList = pDialog->findChild<QListWidget*>();
            QVERIFY(pList != nullptr);
            for (int i = 0; i < pList->count(); ++i)
                rows << pList->item(i)->text();
            QCOMPARE(pList->currentRow(), 0);
            // The keyboard chooses tavrel-cli's step and the default button undoes to it.
            pList->setFocus();
            QTest::keyClick(pList, Qt::Key_Down);
            QTest::keyClick(pList, Qt::Key_Return);
        });
        QAction* pHistory = m_pApp->GetMainFrame()->GetCommands()->Action(ID_EDIT_HISTORY);
        QVERIFY(pHistory->isEnabled());
        QCOMPARE(pHistory->shortcut(), QKeySequence(QStringLiteral("Ctrl+H")));
        // The offscreen platform gives the focus back to no window once a dialog closes.
        m_pApp->GetMainFrame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_pApp->GetMainFrame()));
        QTest::keySequence(m_pApp->GetMainFrame(), QKeySequence(QStringLiteral("Ctrl+H")));
        QVERIFY(bShown);
        QCOMPARE(rows.size(), 2);
        QVERIFY2(rows[0].contains(QStringLiteral("   tavrel   Rename of Intro")),
                 qPrintable(rows[0]));
        QVERIFY2(rows[1].contains(QStringLiteral("   tavrel-cli   rename 1 Chorus")),
                 qPrintable(rows[1]));
        // Both steps undone, the editor's and tavrel-cli's, and the undos are steps too.
        QCOMPARE(ReadFile(strBank), original);

        rows.clear();
        OnNextModal<QDialog>([&](QDialog* pDialog) {
            auto* pList = pDialog->findChild<QListWidget*>();
            QVERIFY(pList != nullptr);
            for (int i = 0; i < pList->count(); ++i)
                rows << pList->item(i)->text();
            pDialog->reject();
        });
        m_pApp->GetMainFrame()->GetCommands()->Action(ID_EDIT_HISTORY)->trigger();
        QCOMPARE(rows.size(), 4);
        QVERIFY2(rows[0].contains(QStringLiteral("Undo ")), qPrintable(rows[0]));
        QVERIFY2(rows[1].contains(QStringLiteral("Undo ")), qPrintable(rows[1]));
        QVERIFY2(rows[2].contains(QStringLiteral("(undone)")), qPrintable(rows[2]));
        QVERIFY2(rows[3].contains(QStringLiteral("(undone)")), qPrintable(rows[3]));
        // A cancelled dialog changes nothing.
        QCOMPARE(ReadFile(strBank), original);

        // An edit, then the window opened again: its Undo reaches the earlier session's step.
        QVERIFY(RenameCell(2, QStringLiteral("Coda")));
        const Bytes afterCoda = ReadFile(strBank);
        QVERIFY(afterCoda != original);
        m_pApp.reset();
        Start(strBank);
        QAction* pUndo = m_pApp->GetMainFrame()->GetCommands()->Action(ID_EDIT_UNDO);
        QVERIFY(pUndo->isEnabled());
        QVERIFY2(pUndo->text().contains(QStringLiteral("Rename of End")),
                 qPrintable(pUndo->text()));
        m_pApp->GetMainFrame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_pApp->GetMainFrame()));
        QTest::keySequence(m_pApp->GetMainFrame(), QKeySequence(QStringLiteral("Ctrl+Z")));
        QCOMPARE(RecordOf(ReadFile(strBank), 2), RecordOf(original, 2));
        QCOMPARE(ReadFile(strBank), original);
        QVERIFY(m_pMessages->Messages().empty());
    }

    // Of a bank that no step named when the window opened it, a step that tavrel-cli records
    // before the window's first paint is Undo's once the window has been painted.
    void stepRecordedBeforeTheFirstPaintIsUndone()
    {
        const std::string strBank =
            BankBuilder(164).AddRecord("Intro").AddRecord("Verse").WriteTo(m_dir, "fresh.arr");
        const Bytes original = ReadFile(strBank);
        m_pMessages = std::make_unique<MessageCapture>();
        m_pApp = std::make_unique<CTavrelApp>();
        QVERIFY(m_pApp->InitInstance(OpenCommand(strBank)));
        QAction* pUndo = m_pApp->GetMainFrame()->GetCommands()->Action(ID_EDIT_UNDO);
        QVERIFY(!pUndo->isEnabled());
        QCOMPARE(RunCli({"rename", QString::fromStdString(strBank), "1", "Chorus"}), 0);
        QVERIFY(QTest::qWaitForWindowActive(m_pApp->GetMainFrame()));
        QTRY_VERIFY(pUndo->isEnabled());
        QVERIFY2(pUndo->text().contains(QStringLiteral("Chorus")), qPrintable(pUndo->text()));
        QTest::keySequence(m_pApp->GetMainFrame(), QKeySequence(QStringLiteral("Ctrl+Z")));
        QCOMPARE(ReadFile(strBank), original);
        QVERIFY(m_pMessages->Messages().empty());
    }

    // The profile's age limit removes the steps older than it once the window has been painted
    // (the window need not wait for it), and the step of the same age in another bank as well.
    void oldStepsGoOnceTheWindowIsPainted()
    {
        QCoreApplication::setOrganizationName(QLatin1String(shell_settings::kOrganization));
        QCoreApplication::setApplicationName(QLatin1String(shell_settings::kApplication));
        QSettings().setValue(QLatin1String(shell_settings::kHistoryDays), 30);
        QSettings().sync();
        const std::string strBank =
            BankBuilder(164).AddRecord("Intro").AddRecord("Verse").WriteTo(m_dir, "aged.arr");
        const std::string strOther =
            BankBuilder(164).AddRecord("Outro").WriteTo(m_dir, "other.arr");
        QCOMPARE(RunCli({"rename", QString::fromStdString(strBank), "1", "Chorus"}), 0);
        QCOMPARE(RunCli({"rename", QString::fromStdString(strOther), "0", "Coda"}), 0);
        QCOMPARE(RunCli({"rename", QString::fromStdString(strBank), "0", "Start"}), 0);
        // The first two steps are forty days old.
        const long long nOld = QDateTime::currentMSecsSinceEpoch() - 40LL * 86400000;
        QVERIFY(HistorySql("UPDATE steps SET time_ms = " + std::to_string(nOld) +
                           " WHERE id IN (SELECT id FROM steps ORDER BY id LIMIT 2)"));
        QCOMPARE(StepCount(), 3);
        m_pMessages = std::make_unique<MessageCapture>();
        m_pApp = std::make_unique<CTavrelApp>();
        QVERIFY(m_pApp->InitInstance(OpenCommand(strBank)));
        QCOMPARE(StepCount(), 3);
        QVERIFY(QTest::qWaitForWindowActive(m_pApp->GetMainFrame()));
        QTRY_COMPARE(StepCount(), 1);
        QAction* pUndo = m_pApp->GetMainFrame()->GetCommands()->Action(ID_EDIT_UNDO);
        QVERIFY2(pUndo->text().contains(QStringLiteral("Start")), qPrintable(pUndo->text()));
        QVERIFY(m_pMessages->Messages().empty());
    }

    // Run as a process of its own (the editor opens the history once a process): with the
    // profile's setting off, edits go on and nothing is recorded.
    void turnedOffInTheProfileRecordsNothing()
    {
        QCoreApplication::setOrganizationName(QLatin1String(shell_settings::kOrganization));
        QCoreApplication::setApplicationName(QLatin1String(shell_settings::kApplication));
        QSettings().setValue(QLatin1String(shell_settings::kHistoryEnabled), false);
        QSettings().sync();
        const std::string strBank =
            BankBuilder(164).AddRecord("Intro").AddRecord("Verse").WriteTo(m_dir, "off.arr");
        const Bytes original = ReadFile(strBank);
        Start(strBank);
        QVERIFY(!m_pApp->GetMainFrame()->GetCommands()->Action(ID_EDIT_HISTORY)->isEnabled());
        QVERIFY(RenameCell(1, QStringLiteral("Bridge")));
        QVERIFY(ReadFile(strBank) != original);
        QVERIFY(!std::filesystem::exists(m_dir.Path("state")));
        // The session's own Undo still works.
        QVERIFY(m_pApp->GetMainFrame()->GetCommands()->Action(ID_EDIT_UNDO)->isEnabled());
        m_pApp->GetMainFrame()->GetCommands()->Action(ID_EDIT_UNDO)->trigger();
        QCOMPARE(ReadFile(strBank), original);
        QVERIFY(m_pMessages->Messages().empty());
    }

private:
    void Start(const std::string& strBank)
    {
        m_pMessages.reset();
        m_pMessages = std::make_unique<MessageCapture>();
        m_pApp = std::make_unique<CTavrelApp>();
        m_pApp->InitInstance(OpenCommand(strBank));
        QVERIFY(QTest::qWaitForWindowActive(m_pApp->GetMainFrame()));
    }

    int RunCli(const QStringList& args)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_STATE_HOME"),
                           QString::fromStdString(m_dir.Path("state")));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TAVREL_CLI), args);
        if (!process.waitForFinished(30000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    std::string HistoryPath() const { return m_dir.Path("state") + "/tavrel/history.sqlite3"; }

    // Runs SQL on the shared history beside the editor, as another program would.
    bool HistorySql(const std::string& strSql) const
    {
        sqlite3* pDb = nullptr;
        bool bOk = sqlite3_open(HistoryPath().c_str(), &pDb) == SQLITE_OK;
        bOk = bOk && sqlite3_busy_timeout(pDb, 5000) == SQLITE_OK &&
              sqlite3_exec(pDb, strSql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!bOk)
            qWarning("%s: %s", strSql.c_str(), sqlite3_errmsg(pDb));
        sqlite3_close(pDb);
        return bOk;
    }

    int StepCount() const
    {
        sqlite3* pDb = nullptr;
        sqlite3_stmt* pStatement = nullptr;
        int nCount = -1;
        if (sqlite3_open(HistoryPath().c_str(), &pDb) == SQLITE_OK &&
            sqlite3_busy_timeout(pDb, 5000) == SQLITE_OK &&
            sqlite3_prepare_v2(pDb, "SELECT count(*) FROM steps", -1, &pStatement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(pStatement) == SQLITE_ROW)
            nCount = sqlite3_column_int(pStatement, 0);
        sqlite3_finalize(pStatement);
        sqlite3_close(pDb);
        return nCount;
    }

    // A click on cell nCell; "Arrangement properties" gets strName and OK.
    bool RenameCell(int nCell, const QString& strName)
    {
        CTavrelView* pView = m_pApp->GetMainFrame()->GetView();
        pView->repaint();
        bool bShown = false;
        OnNextModal<CArrangementDlg>([&](CArrangementDlg* pDialog) {
            bShown = true;
            if (auto* pEdit = qobject_cast<QLineEdit*>(pDialog->Control(tavrel::res::kNameEdit)))
                pEdit->setText(strName);
            QTest::mouseClick(pDialog->Control(tavrel::res::kIdOk), Qt::LeftButton);
        });
        QTest::mouseClick(pView, Qt::LeftButton, {}, pView->GetCellRect(nCell).ToQRect().center());
        return bShown;
    }

    QTemporaryDir m_profile;
    QTemporaryDir m_runtime;
    TempDir m_dir;
    std::unique_ptr<CTavrelApp> m_pApp;
    std::unique_ptr<MessageCapture> m_pMessages;
};

QTEST_MAIN(TestHistoryDialog)
#include "test_history_dialog.moc"
