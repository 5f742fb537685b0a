// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/arrangement_dlg.h"
#include "app/editor/arrangement_panel.h"
#include "app/editor/grid_find.h"
#include "app/editor/library_dock.h"
#include "app/editor/local_path.h"
#include "app/editor/set_list_window.h"
#include "app/editor/shell_settings.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "app/shell/frame_commands.h"
#include "app/shell/frame_status_bar.h"
#include "app/shell/main_frame.h"
#include "app/shell/recent_file_list.h"
#include "app/shell/shell_dialogs.h"
#include "app/shell/shell_open_channel.h"
#include "app/shell/tavrel_app.h"
#include "res/dialog_templates.h"
#include "res/shell_resource_ids.h"
#include "tests/app/app_test_support.h"
#include "tests/support/bank_builder.h"

#include <QAccessible>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>
#include <QWhatsThis>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Drives the whole application object with its window, document and dialogs by the ways a user or
// the desktop reaches it, then checks titles, records, files on disk and messages. init() gives a
// test a new folder and an empty profile, and Start() builds an application whose dialogs answer
// from a script and whose messages are collected. Files are often read back from disk rather than
// asked of the document, to show what was really written. What shows only from outside, such as an
// exit status or standard error, goes through RunProgram(), which spawns the built executable.
extern char** environ;

using tavrel::test::BankBuilder;
using tavrel::test::MessageCapture;
using tavrel::test::TempDir;

// Lets the enum travel in a QVariant, which the test table of commandLine() needs for its column
// of this type. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ShellCommand::Kind)

namespace
{
// Answers the file and print dialogs as the test says, and counts what was asked.
class ScriptedDialogs : public ShellDialogs
{
public:
    // Answers are read when a dialog is asked for, so a test can set or change them at any moment
    // before the command that asks. An empty answer stands for a user who cancels.
    QString strOpenAnswer;
    QString strSaveAnswer;
    QString strPdfAnswer; // the print dialog's answer: print into this PDF, or cancel if empty
    // Shared by the open and the save dialog: it holds the filter of whichever was asked last.
    QString strFilterAsked;
    QString strSuffixAsked;
    int nOpenAsked = 0;
    int nSaveAsked = 0;
    int nPrintAsked = 0;

    QString GetOpenFileName(QWidget*, const QString& strFilter) override
    {
        ++nOpenAsked;
        strFilterAsked = strFilter;
        return strOpenAnswer;
    }
    QString GetSaveFileName(QWidget*, const QString& strFilter, const QString& strSuffix,
                            const QString&) override
    {
        ++nSaveAsked;
        strFilterAsked = strFilter;
        strSuffixAsked = strSuffix;
        return strSaveAnswer;
    }
    // The chooser of a disk image's banks: this name in the image, or cancel if empty.
    QString strImageBankAnswer;
    int nImageAsked = 0;
    QString ChooseBankInImage(QWidget*, const QString& strImage) override
    {
        ++nImageAsked;
        // An image "/t/disk.img" with the answer "bank.arr" gives "/t/disk.img::bank.arr", the
        // form in which the tests name a bank inside an image.
        return strImageBankAnswer.isEmpty() ? QString()
                                            : strImage + QStringLiteral("::") + strImageBankAnswer;
    }
    int RunPrintDialog(QPrinter& printer, QWidget*) override
    {
        ++nPrintAsked;
        // The result 0 means cancelled and 1 means go on. Setting the PDF format and file name on
        // the caller's printer lets the print run without any real printer.
        if (strPdfAnswer.isEmpty())
            return 0;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(strPdfAnswer);
        return 1;
    }
};

ShellCommand Command(ShellCommand::Kind nKind, const QString& strFile = QString())
{
    // The printer name and the output path keep their defaults; a test that prints sets them on
    // the returned command.
    ShellCommand command;
    command.nKind = nKind;
    command.strFile = strFile;
    return command;
}

QString Q(const std::string& str)
{
    return QString::fromStdString(str);
}

// The name in record nRecord of a layout 164 bank as Bank() writes it, NULs dropped.
std::string Name164(const QString& strBank, int nRecord)
{
    // Reads the file and not the document, so the result is what an edit really stored.
    // PathToLocal() turns the path back into its bytes, which matters for names that are not
    // UTF-8.
    const tavrel::test::Bytes bank = tavrel::test::ReadFile(PathToLocal(strBank).toStdString());
    const auto nAt = static_cast<std::size_t>(BankBuilder(164).RecordOffset(nRecord));
    std::string strName;
    // A name takes up at most 16 bytes and ends earlier at a NUL: "Verse" stops after 5. The test
    // against the bank's size ends the loop early on a file cut short instead of reading past its
    // end.
    for (std::size_t i = nAt; i < nAt + 16 && i < bank.size() && bank[i] != 0; ++i)
        strName += char(bank[i]);
    return strName;
}

// One click on cell nCell of the main window's view; "Arrangement properties" gets strName
// and OK.
bool RenameCell(CTavrelApp* pApp, int nCell, const QString& strName)
{
    CTavrelView* pView = pApp->GetMainFrame()->GetView();
    // A click can only be aimed at a cell of a window that is on the screen. repaint() then paints
    // at once instead of at the next paint event, so the view has drawn its cells before the click
    // arrives.
    if (!QTest::qWaitForWindowExposed(pApp->GetMainFrame()))
        return false;
    pView->repaint();
    // The handler is set before the click because the click does not come back until the modal
    // dialog has closed. The flag stays false when no dialog came up, and that is what the caller
    // gets: true says that the dialog was shown, not that the new name was stored, so callers read
    // the name back with Name164().
    bool bShown = false;
    tavrel::test::OnNextModal<CArrangementDlg>([&](CArrangementDlg* pDialog) {
        bShown = true;
        if (auto* pEdit = qobject_cast<QLineEdit*>(pDialog->Control(tavrel::res::kNameEdit)))
            pEdit->setText(strName);
        QTest::mouseClick(pDialog->Control(tavrel::res::kIdOk), Qt::LeftButton);
    });
    QTest::mouseClick(pView, Qt::LeftButton, {}, pView->GetCellRect(nCell).ToQRect().center());
    return bShown;
}

// Runs the program with arguments given as bytes (a file name need not be valid UTF-8) on the
// offscreen platform. The exit code, or -1 when it did not end within nWaitMs (then it is
// killed); its standard error goes to strError.
int RunProgram(const std::vector<QByteArray>& arguments, int nWaitMs, QByteArray& strError)
{
    // Standard error goes into a file in this folder and not into a pipe, so a program that writes
    // much cannot block on a full pipe while the loop below merely waits. The folder goes when the
    // function returns.
    QTemporaryDir dir;
    const QByteArray errorPath = QFile::encodeName(dir.filePath(QStringLiteral("stderr")));
    std::vector<QByteArray> all{QByteArrayLiteral(TAVREL_EXECUTABLE)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The pointers lead into the byte arrays of "all", which must therefore stay unchanged until
    // the program has been spawned. data() gives writable memory, as argv asks for, and the null
    // pointer marks the end of the list.
    std::vector<char*> argv;
    for (QByteArray& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is the error file and descriptor 0 reads from /dev/null, so a program that
    // waits for input gets end of file at once. Standard output stays that of the test.
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Set in this process and passed on through environ, so it has to come before the spawn. It
    // stays set for the rest of the run.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pid_t pid = 0;
    const int nSpawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn() returns an error number, not -1, so anything but 0 is a failure. There is then
    // no process to wait for, and strError is left as the caller gave it.
    if (nSpawned != 0)
        return -1;
    int nStatus = 0;
    int nWaited = 0;
    // With WNOHANG, waitpid() gives 0 as long as the program runs. The loop looks every 20 ms, so
    // a limit of 60000 allows 3000 rounds. Only the sleeps are counted, which makes the real limit
    // slightly longer.
    while (waitpid(pid, &nStatus, WNOHANG) == 0)
    {
        if (nWaited >= nWaitMs)
        {
            // The second waitpid() blocks, but not for long after SIGKILL, and it collects the
            // dead process so that no zombie stays behind.
            kill(pid, SIGKILL);
            waitpid(pid, &nStatus, 0);
            return -1;
        }
        QTest::qSleep(20);
        nWaited += 20;
    }
    QFile error(QFile::decodeName(errorPath));
    if (error.open(QIODevice::ReadOnly))
        strError = error.readAll();
    // A program ended by a signal gives 128 plus the signal's number, as shells report it: 11
    // becomes 139. A crash is thus neither success nor mistaken for the -1 of a program that did
    // not end.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}
} // namespace

// Tests run in the order of their slots below, with init() before and cleanup() after each row.
// Most get their application from Start(); those that need the result of InitInstance(), or a
// chooser's answer before the window is there, take the same steps by hand.
class TestTavrelApp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startsUntitled();
    void bankInImageOpensByEveryRoute_data();
    void bankInImageOpensByEveryRoute();
    void commandLine_data();
    void commandLine();
    void shellOpenGoesToTheRunningInstance();
    void keys_data();
    void keys();
    void editKeysWorkInThePropertiesDialog();
    void saveAsCopiesAndTakesTheNewName();
    void editsAfterSaveAsGoIntoTheFileNamed();
    void nonRegularFilesAreRefused_data();
    void nonRegularFilesAreRefused();
    void printingUnreadableFilesEnds_data();
    void printingUnreadableFilesEnds();
    void pdfIsNotWrittenOverWhatIsNoPdf_data();
    void pdfIsNotWrittenOverWhatIsNoPdf();
    void localPathsKeepTheirBytes_data();
    void localPathsKeepTheirBytes();
    void nonUtf8FileNameOpensAndPrints();
    void recentFilesKeepTheSixteenNewest();
    void recentFileThatNoLongerOpensIsDropped();
    void profileIsWrittenAtExitOnlyWhenItChanged();
    void picturesFollowTheFirstPaint();
    void openingTheOpenBankOnlyRaisesTheWindow();
    void droppedFileOpens();
    void viewToggles();
    void libraryKeepsItsPlaceOverStartsThatDoNotShowIt();
    void libraryShownBelowWithThePanelFitsALowScreen();
    void setListFromTheMenusBuildsAndOpensTheBank();
    void titleAfterAFailedOpen_data();
    void titleAfterAFailedOpen();
    void titleFollowsTheBankRemovedAndBack();
    void undoAndRedoSayWhatTheyDo();
    void paneKeysMoveTheFocus_data();
    void paneKeysMoveTheFocus();
    void aboutBox();
    void help();

private:
    QString Bank(const QString& strName, const QString& strFirstName = QStringLiteral("Intro"));
    CTavrelApp* Start(const ShellCommand& command);
    QAction* Action(int nCommand) const;

    // The profile and runtime folders last for the whole run, while the folder in m_pDir is
    // replaced before each test or row.
    QTemporaryDir m_profile;
    QTemporaryDir m_runtime;
    std::unique_ptr<TempDir> m_pDir;
    std::unique_ptr<CTavrelApp> m_pApp;
    // Not owned: the application holds the dialogs. The pointer is good from Start() until m_pApp
    // is reset or replaced, so a test that starts anew must set its answers again.
    ScriptedDialogs* m_pDialogs = nullptr;
    std::unique_ptr<MessageCapture> m_pMessages;
};

void TestTavrelApp::initTestCase()
{
    // A profile and a runtime folder of the test's own: nothing of the user's is read or
    // written, and a Tavrel the user runs does not answer the test's requests.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_profile.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_profile.path());
    // The XDG rules want a runtime folder that nobody but its owner can enter.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_profile.path()));
}

void TestTavrelApp::init()
{
    // Replacing the folder deletes the previous one with its files. Clearing the settings keeps
    // recent files and window places of one test from turning up in the next.
    m_pDir = std::make_unique<TempDir>();
    QSettings().clear();
}

void TestTavrelApp::cleanup()
{
    // The application goes first, so the capture is still in place for whatever is said while it
    // closes down.
    m_pApp.reset();
    m_pMessages.reset();
}

QString TestTavrelApp::Bank(const QString& strName, const QString& strFirstName)
{
    // Gives record 0 the chosen name, record 1 "Verse" and record 2 "End"; the counts of 3 and the
    // names compared in the tests come from here. A second call with the same file name writes the
    // bank anew in the same place, which some tests use to change it behind the editor.
    return QString::fromStdString(BankBuilder(164)
                                      .AddRecord(strFirstName.toStdString())
                                      .AddRecord("Verse")
                                      .AddRecord("End")
                                      .WriteTo(*m_pDir, strName.toStdString()));
}

CTavrelApp* TestTavrelApp::Start(const ShellCommand& command)
{
    // The old capture is dropped before the new one is made, so two never exist together.
    m_pMessages.reset();
    // The new application is built before the assignment destroys the old one. A test that starts
    // twice therefore resets m_pApp first, so that the first application has ended, and its
    // profile is written, before the second reads it.
    m_pApp = std::make_unique<CTavrelApp>();
    m_pMessages = std::make_unique<MessageCapture>();
    auto pDialogs = std::make_unique<ScriptedDialogs>();
    m_pDialogs = pDialogs.get();
    // The script has to be in place before InitInstance(), which may already open a file and ask
    // something. Its answers are still empty at that time, so a question asked during the start
    // counts as cancelled.
    m_pApp->SetDialogs(std::move(pDialogs));
    m_pApp->InitInstance(command);
    return m_pApp.get();
}

QAction* TestTavrelApp::Action(int nCommand) const
{
    return m_pApp->GetMainFrame()->GetCommands()->Action(nCommand);
}

void TestTavrelApp::bankInImageOpensByEveryRoute_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("alone"); // the image is given alone, and its chooser answers
    QTest::newRow("command line") << "command line" << false;
    QTest::newRow("command line, image alone") << "command line" << true;
    QTest::newRow("File > Open, image alone") << "File > Open" << true;
    QTest::newRow("drop of the path text") << "drop" << false;
    QTest::newRow("drop of the image") << "drop" << true;
    QTest::newRow("hand-over") << "hand-over" << false;
    QTest::newRow("recent list") << "recent list" << false;
}

void TestTavrelApp::bankInImageOpensByEveryRoute()
{
    QFETCH(QString, route);
    QFETCH(bool, alone);
    const QString strImage = QString::fromStdString(m_pDir->Path("disk.img"));
    const QString strBank = Bank("bank.arr", "Intro");
    // The mtools programs read a configuration file from the home folder. With HOME set to the
    // test's folder, the user's own settings cannot change the image.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(m_pDir->Root()));
    // mformat creates a 720 KB floppy image and mcopy puts the bank into it under an upper-case
    // name. Both tools must be installed: waitForFinished() is also false for a program that could
    // not start.
    for (const QStringList& args : {QStringList{"mformat", "-C", "-f", "720", "-i", strImage, "::"},
                                    QStringList{"mcopy", "-i", strImage, strBank, "::BANK.ARR"}})
    {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(args.first(), args.mid(1));
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
    }
    // The bank is asked for as "bank.arr" although the image holds "BANK.ARR". The title and the
    // recent list must show the name as stored in the image, so the lookup cannot depend on case.
    const QString strText = strImage + QStringLiteral("::bank.arr");
    const QString strGiven = alone ? strImage : strText;
    const QString strListed =
        QFileInfo(strImage).canonicalFilePath() + QStringLiteral("::BANK.ARR");
    CTavrelApp* pApp = nullptr;
    if (route == QLatin1String("command line"))
    {
        // The chooser answers as soon as it is asked, before the window is shown.
        m_pMessages.reset();
        m_pApp = std::make_unique<CTavrelApp>();
        m_pMessages = std::make_unique<MessageCapture>();
        auto pDialogs = std::make_unique<ScriptedDialogs>();
        m_pDialogs = pDialogs.get();
        m_pDialogs->strImageBankAnswer = QStringLiteral("bank.arr");
        m_pApp->SetDialogs(std::move(pDialogs));
        m_pApp->InitInstance(Command(ShellCommand::FileOpen, strGiven));
        pApp = m_pApp.get();
    }
    else if (route == QLatin1String("recent list"))
    {
        // The list is put into the profile before there is an application. The inner block ends
        // the settings object, and with it any unsaved change, before Start() reads the profile.
        RecentFileList recent(16);
        recent.Add(strText);
        {
            QSettings settings;
            recent.Write(settings);
        }
        pApp = Start(Command(ShellCommand::FileNew));
        pApp->GetMainFrame()->GetCommands()->RecentFileActions().at(0)->trigger();
    }
    else
    {
        pApp = Start(Command(ShellCommand::FileNew));
        m_pDialogs->strImageBankAnswer = QStringLiteral("bank.arr");
        if (route == QLatin1String("File > Open"))
        {
            m_pDialogs->strOpenAnswer = strGiven;
            Action(ID_FILE_OPEN)->trigger();
        }
        else if (route == QLatin1String("drop"))
        {
            QMimeData data;
            if (alone)
                data.setUrls({QUrl::fromLocalFile(strImage)});
            else
                data.setText(strText);
            // The events are built by hand and sent straight to the frame, as the desktop would do
            // in a real drag: first the enter event, which the frame has to accept, then the drop
            // with the same data.
            QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(pApp->GetMainFrame(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(pApp->GetMainFrame(), &drop);
        }
        else
        {
            // Plays the part of a second process: one line with the path goes out and "1" comes
            // back once the bank is taken. Both ends live in this thread, so the wait has to run
            // the event loop, or the application could never answer.
            QLocalSocket socket;
            socket.connectToServer(ShellOpenSocketPath());
            QVERIFY(socket.waitForConnected(5000));
            socket.write(strGiven.toUtf8() + '\n');
            QTRY_VERIFY_WITH_TIMEOUT(socket.canReadLine(), 10000);
            QCOMPARE(socket.readLine(), QByteArray("1\n"));
        }
    }
    QTRY_COMPARE(pApp->GetMainFrame()->windowTitle(),
                 QStringLiteral("BANK.ARR in disk.img - Tavrel"));
    // The chooser must be asked exactly once for an image given alone, and not at all when the
    // path already names the bank.
    QCOMPARE(m_pDialogs->nImageAsked, alone ? 1 : 0);
    QCOMPARE(pApp->GetDocument()->m_nNameCount, 3);
    QCOMPARE(pApp->GetDocument()->GetRecordName(0), std::string("Intro"));
    QCOMPARE(pApp->GetRecentFiles().Files().value(0), strListed);
    QVERIFY(m_pMessages->Messages().empty());

    // Cancelling the chooser of an image keeps the bank that is open.
    m_pDialogs->strImageBankAnswer.clear();
    m_pDialogs->strOpenAnswer = strImage;
    Action(ID_FILE_OPEN)->trigger();
    QCOMPARE(pApp->GetMainFrame()->windowTitle(), QStringLiteral("BANK.ARR in disk.img - Tavrel"));
    QCOMPARE(pApp->GetDocument()->m_nNameCount, 3);
}

void TestTavrelApp::startsUntitled()
{
    // The plain start that other tests build on: exit code 0, a visible window, an untitled
    // document without records and no message.
    CTavrelApp* pApp = Start(Command(ShellCommand::FileNew));
    QCOMPARE(pApp->ExitCode(), 0);
    CMainFrame* pFrame = pApp->GetMainFrame();
    QVERIFY(pFrame->isVisible());
    QVERIFY(pFrame->acceptDrops());
    QCOMPARE(pFrame->windowTitle(), QStringLiteral("Untitled - Tavrel"));
    QCOMPARE(pApp->GetDocument()->m_nNameCount, 0);
    QCOMPARE(pFrame->centralWidget(), pFrame->GetView());
    QCOMPARE(pFrame->GetStatusBar()->MessageText(), QStringLiteral("Press F1 for Help"));
    // The offscreen desktop cannot tell the lock keys: the indicators stay blank.
    QCOMPARE(pFrame->GetStatusBar()->IndicatorCount(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(pFrame->GetStatusBar()->IndicatorText(i), QString());
    QVERIFY(!pFrame->GetView()->whatsThis().isEmpty());
    QVERIFY(!pFrame->GetToolBar()->whatsThis().isEmpty());
    QVERIFY(m_pMessages->Messages().empty());
}

void TestTavrelApp::commandLine_data()
{
    QTest::addColumn<ShellCommand::Kind>("kind");
    QTest::addColumn<QString>("file"); // "bank", "text" (not a bank) or "missing"
    QTest::addColumn<QString>("printer");
    // Whether InitInstance() returns 1, that is, whether the program goes on to serve its window.
    // Printing ends the program either way, so for it only the exit code tells success from
    // failure: the row "print-to-pdf" has false and 0.
    QTest::addColumn<bool>("runs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // the start of the one message shown, or empty
    QTest::newRow("a bank") << ShellCommand::FileOpen << "bank"
                            << "" << true << 0 << "";
    QTest::newRow("not a bank") << ShellCommand::FileOpen << "text"
                                << "" << false << 1 << "Unable to open Arrangment file ";
    QTest::newRow("missing file") << ShellCommand::FileOpen << "missing"
                                  << "" << false << 1 << "Cannot open ";
    QTest::newRow("shell-open, nobody running") << ShellCommand::ShellOpen << "bank"
                                                << "" << true << 0 << "";
    QTest::newRow("print-to-pdf") << ShellCommand::PrintToPdf << "bank"
                                  << "" << false << 0 << "";
    QTest::newRow("print-to-pdf, not a bank")
        << ShellCommand::PrintToPdf << "text"
        << "" << false << 1 << "Unable to open Arrangment file ";
    QTest::newRow("print-to, no such printer")
        << ShellCommand::PrintTo << "bank"
        << "Nowhere" << false << 1 << "Unable to print: there is no printer named Nowhere";
}

void TestTavrelApp::commandLine()
{
    QFETCH(ShellCommand::Kind, kind);
    QFETCH(QString, file);
    QFETCH(QString, printer);
    QFETCH(bool, runs);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // The bank is written in every row, and the rows for a text or a missing file merely point the
    // command elsewhere.
    QString strPath = Bank(QStringLiteral("bank.arr"));
    if (file == QLatin1String("text"))
    {
        strPath = QString::fromStdString(m_pDir->Path("notes.arr"));
        tavrel::test::WriteFile(strPath.toStdString(), {'h', 'e', 'l', 'l', 'o'});
    }
    else if (file == QLatin1String("missing"))
    {
        strPath = QString::fromStdString(m_pDir->Path("gone.arr"));
    }
    ShellCommand command = Command(kind, strPath);
    command.strPrinter = printer;
    // Set for all kinds of command, so the last check can also show that a command other than
    // printing to PDF leaves no file there.
    command.strOutput = QString::fromStdString(m_pDir->Path("out.pdf"));

    // Done by hand because the result of InitInstance() is checked. No scripted dialogs are
    // installed, as no row is expected to ask for one.
    m_pMessages.reset();
    m_pApp = std::make_unique<CTavrelApp>();
    m_pMessages = std::make_unique<MessageCapture>();
    QCOMPARE(m_pApp->InitInstance(command) == 1, runs);
    QCOMPARE(m_pApp->ExitCode(), exitCode);
    const std::vector<std::string>& messages = m_pMessages->Messages();
    if (message.isEmpty())
    {
        QVERIFY2(messages.empty(), messages.empty() ? "" : messages.front().c_str());
    }
    else
    {
        // Exactly one message: a failure must not be reported again by a later step. For a text
        // file the message is compared to its end, path included; elsewhere only its start is
        // fixed.
        QCOMPARE(int(messages.size()), 1);
        QVERIFY2(Q(messages.front()).startsWith(message), messages.front().c_str());
        if (file == QLatin1String("text"))
            QCOMPARE(Q(messages.front()), message + strPath);
    }
    if (runs)
    {
        QCOMPARE(m_pApp->GetMainFrame()->windowTitle(), QStringLiteral("bank.arr - Tavrel"));
        QCOMPARE(m_pApp->GetDocument()->m_nNameCount, 3);
    }
    // A missing file has size 0 for QFileInfo, so this one comparison fails for an absent or empty
    // PDF after a success and for any PDF content in the other rows.
    const bool bPdfExpected = kind == ShellCommand::PrintToPdf && exitCode == 0;
    QCOMPARE(QFileInfo(command.strOutput).size() > 0, bPdfExpected);
}

void TestTavrelApp::shellOpenGoesToTheRunningInstance()
{
    CTavrelApp* pApp = Start(Command(ShellCommand::FileNew));
    const QString strBank = Bank(QStringLiteral("handed.arr"));
    // The desktop's open command, run as its own process while this instance serves.
    QProcess desktop;
    // The copied environment carries the runtime folder from initTestCase(), which is how the new
    // process finds this instance and not one the user runs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    desktop.setProcessEnvironment(environment);
    desktop.start(QStringLiteral(TAVREL_EXECUTABLE), {QStringLiteral("--shell-open"), strBank});
    QVERIFY(desktop.waitForStarted());
    // The request is served by this process's own event loop, so the wait must keep it running.
    // The long limit covers the start of a whole program.
    QTRY_COMPARE_WITH_TIMEOUT(pApp->GetDocument()->m_nNameCount, 3, 20000);
    QCOMPARE(pApp->GetMainFrame()->windowTitle(), QStringLiteral("handed.arr - Tavrel"));
    // The requesting process must end by itself with 0 after handing the bank over, without a
    // window of its own.
    QTRY_COMPARE_WITH_TIMEOUT(desktop.state(), QProcess::NotRunning, 20000);
    QCOMPARE(desktop.exitStatus(), QProcess::NormalExit);
    QCOMPARE(desktop.exitCode(), 0);
    QCOMPARE(pApp->GetRecentFiles().Files().value(0), strBank);
}

void TestTavrelApp::keys_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("effect");
    QTest::newRow("Ctrl+N") << "Ctrl+N"
                            << "new";
    QTest::newRow("Ctrl+O") << "Ctrl+O"
                            << "open";
    QTest::newRow("Ctrl+S") << "Ctrl+S"
                            << "save";
    QTest::newRow("Ctrl+P") << "Ctrl+P"
                            << "print";
    // On a bank just opened, with no edit to undo, these keys must leave the title, the three
    // records and the file's bytes as they are and bring up no dialog. The last two move the
    // focus, which has its own test.
    for (const char* pszKeys : {"Ctrl+Z", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Alt+Backspace",
                                "Shift+Del", "Ctrl+Ins", "Shift+Ins", "F6", "Shift+F6"})
        QTest::newRow(pszKeys) << pszKeys << "none";
}

void TestTavrelApp::keys()
{
    QFETCH(QString, keys);
    QFETCH(QString, effect);
    const QString strBank = Bank(QStringLiteral("keys.arr"));
    const QString strOther = Bank(QStringLiteral("other.arr"), QStringLiteral("Other"));
    CTavrelApp* pApp = Start(Command(ShellCommand::FileOpen, strBank));
    // The open and print answers are ready in every row, so a key tied to the wrong command shows
    // itself by its effect or by the counters below.
    m_pDialogs->strOpenAnswer = strOther;
    m_pDialogs->strPdfAnswer = QString::fromStdString(m_pDir->Path("keys.pdf"));
    CMainFrame* pFrame = pApp->GetMainFrame();
    // Shortcuts reach only the active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(pFrame));
    const auto before = tavrel::test::ReadFile(strBank.toStdString());

    QTest::keySequence(pFrame, QKeySequence::fromString(keys, QKeySequence::PortableText));

    CTavrelDoc* pDoc = pApp->GetDocument();
    // Each counter is compared in every row: Ctrl+O must give 1 open and 0 prints, and Ctrl+S must
    // save without asking for a name, since the bank has one.
    QCOMPARE(m_pDialogs->nOpenAsked, effect == QLatin1String("open") ? 1 : 0);
    QCOMPARE(m_pDialogs->nPrintAsked, effect == QLatin1String("print") ? 1 : 0);
    QCOMPARE(m_pDialogs->nSaveAsked, 0);
    QVERIFY(m_pMessages->Messages().empty());
    if (effect == QLatin1String("new"))
    {
        QCOMPARE(pFrame->windowTitle(), QStringLiteral("Untitled - Tavrel"));
        QCOMPARE(pDoc->m_nNameCount, 0);
    }
    else if (effect == QLatin1String("open"))
    {
        // Banks and the disk images that hold them.
        QCOMPARE(m_pDialogs->strFilterAsked,
                 QStringLiteral("Korg Arrangements and disk images (*.arr *.img *.ima);;Korg "
                                "Arrangements (*.arr);;Disk images (*.img *.ima);;All Files (*)"));
        QCOMPARE(pFrame->windowTitle(), QStringLiteral("other.arr - Tavrel"));
        QCOMPARE(pDoc->m_strNames[0], std::string("Other"));
    }
    else
    {
        QCOMPARE(pFrame->windowTitle(), QStringLiteral("keys.arr - Tavrel"));
        QCOMPARE(pDoc->m_nNameCount, 3);
    }
    QCOMPARE(QFileInfo::exists(m_pDialogs->strPdfAnswer), effect == QLatin1String("print"));
    // Saving onto its own file leaves the bank exactly as it was.
    QCOMPARE(tavrel::test::ReadFile(strBank.toStdString()), before);
}

void TestTavrelApp::editKeysWorkInThePropertiesDialog()
{
    CTavrelApp* pApp = Start(Command(ShellCommand::FileOpen, Bank(QStringLiteral("edit.arr"))));
    CTavrelView* pView = pApp->GetMainFrame()->GetView();
    QVERIFY(QTest::qWaitForWindowActive(pApp->GetMainFrame()));
    pView->repaint();
    QApplication::clipboard()->setText(QStringLiteral("Pasted"));
    QString strAfterPaste;
    QString strAfterUndo;
    // The timer is set before the click, because the click only returns after the dialog has
    // closed. It fires inside the dialog's own event loop, where the dialog is the active modal
    // widget.
    QTimer::singleShot(0, this, [&] {
        QWidget* pDialog = QApplication::activeModalWidget();
        QVERIFY(pDialog);
        auto* pEdit = pDialog->findChild<QLineEdit*>();
        QVERIFY(pEdit);
        pEdit->setFocus();
        // With all text selected, the paste replaces "Intro" by "Pasted" rather than adding to it,
        // and one undo in the field brings "Intro" back. The keys must work on the field, not on
        // the bank behind the dialog.
        pEdit->selectAll();
        QTest::keySequence(pEdit, QKeySequence(QStringLiteral("Shift+Ins")));
        strAfterPaste = pEdit->text();
        QTest::keySequence(pEdit, QKeySequence(QStringLiteral("Ctrl+Z")));
        strAfterUndo = pEdit->text();
        // Escape closes the dialog without taking the text over and lets the click below return.
        QTest::keyClick(pDialog, Qt::Key_Escape);
    });
    QTest::mouseClick(pView, Qt::LeftButton, {}, pView->GetCellRect(0).ToQRect().center());
    QCOMPARE(strAfterPaste, QStringLiteral("Pasted"));
    QCOMPARE(strAfterUndo, QStringLiteral("Intro"));
}

void TestTavrelApp::saveAsCopiesAndTakesTheNewName()
{
    const QString strBank = Bank(QStringLiteral("first.arr"));
    CTavrelApp* pApp = Start(Command(ShellCommand::FileOpen, strBank));
    const QString strCopy = QString::fromStdString(m_pDir->Path("copy.arr"));
    m_pDialogs->strSaveAnswer = strCopy;
    Action(ID_FILE_SAVE_AS)->trigger();
    QCOMPARE(m_pDialogs->nSaveAsked, 1);
    QCOMPARE(m_pDialogs->strFilterAsked,
             QStringLiteral("Korg Arrangements (*.arr);;All Files (*)"));
    QCOMPARE(m_pDialogs->strSuffixAsked, QStringLiteral("arr"));
    // Save As must give a copy that is the same byte for byte. The copy is then the open bank, so
    // it heads the recent list and the original moves to second place.
    QCOMPARE(tavrel::test::ReadFile(strCopy.toStdString()),
             tavrel::test::ReadFile(strBank.toStdString()));
    QCOMPARE(pApp->GetMainFrame()->windowTitle(), QStringLiteral("copy.arr - Tavrel"));
    QCOMPARE(pApp->GetRecentFiles().Files(), QStringList({strCopy, strBank}));

    // Cancelling the dialog saves nothing.
    m_pDialogs->strSaveAnswer.clear();
    Action(ID_FILE_SAVE_AS)->trigger();
    QCOMPARE(pApp->GetMainFrame()->windowTitle(), QStringLiteral("copy.arr - Tavrel"));
}

void TestTavrelApp::editsAfterSaveAsGoIntoTheFileNamed()
{
    // Open X, Save As Y, Save As X replacing X, then an edit: it goes into X, the file that the
    // title and the recent list name, and the handle held is X's.
    const QString strX = Bank(QStringLiteral("x.arr"));
    // Named but not created: the first Save As makes this file.
    const QString strY = QString::fromStdString(m_pDir->Path("y.arr"));
    CTavrelApp* pApp = Start(Command(ShellCommand::FileOpen, strX));
    m_pDialogs->strSaveAnswer = strY;
    Action(ID_FILE_SAVE_AS)->trigger();
    QCOMPARE(pApp->GetDocument()->GetBankPath(), strY.toStdString());
    m_pDialogs->strSaveAnswer = strX;
    Action(ID_FILE_SAVE_AS)->trigger();
    QVERIFY(m_pMessages->Messages().empty());
    QVERIFY(RenameCell(pApp, 1, QStringLiteral("LOST EDIT")));
    // Both files are read back: record 1 has the new name in X and still "Verse" in Y. An edit
    // sent to a handle left over from the earlier file would show up in the wrong one, and the
    // last check of this part proves that no handle on Y is still open.
    QCOMPARE(Name164(strX, 1), std::string("LOST EDIT"));
    QCOMPARE(Name164(strY, 1), std::string("Verse"));
    QCOMPARE(pApp->GetDocument()->m_strNames[1], std::string("LOST EDIT"));
    QCOMPARE(pApp->GetMainFrame()->windowTitle(), QStringLiteral("x.arr - Tavrel"));
    QCOMPARE(pApp->GetRecentFiles().Files(), QStringList({strX, strY}));
    QCOMPARE(tavrel::test::OpenHandlesOf(strY.toStdString()), 0);

    // Save onto the open file copies nothing and succeeds.
    const ino_t nInode = tavrel::test::InodeOf(strX.toStdString());
    Action(ID_FILE_SAVE)->trigger();
    QCOMPARE(tavrel::test::InodeOf(strX.toStdString()), nInode);
    QVERIFY(m_pMessages->Messages().empty());
    QVERIFY(RenameCell(pApp, 2, QStringLiteral("After Save")));
    QCOMPARE(Name164(strX, 2), std::string("After Save"));
}

void TestTavrelApp::nonRegularFilesAreRefused_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("kind");
    // Six routes times three kinds make 18 rows, named like "drop, folder".
    for (const char* pszRoute :
         {"command line", "File > Open", "drop", "recent list", "hand-over", "print-to-pdf"})
    {
        for (const char* pszKind : {"named pipe", "device", "folder"})
            QTest::newRow(QByteArray(pszRoute) + ", " + pszKind) << pszRoute << pszKind;
    }
}

void TestTavrelApp::nonRegularFilesAreRefused()
{
    QFETCH(QString, route);
    QFETCH(QString, kind);
    QString strPath;
    if (kind == QLatin1String("named pipe"))
    {
        // Opening a pipe that nobody writes to blocks the reader, so a program that opened first
        // and looked at the type afterwards would hang here instead of failing.
        strPath = Q(m_pDir->Path("pipe.arr"));
        QCOMPARE(mkfifo(PathToLocal(strPath).constData(), 0600), 0);
    }
    else if (kind == QLatin1String("device"))
    {
        strPath = QStringLiteral("/dev/null");
    }
    else
    {
        strPath = Q(m_pDir->Path("folder.arr"));
        QVERIFY(QDir().mkdir(strPath));
    }

    CTavrelApp* pApp = nullptr;
    if (route == QLatin1String("command line") || route == QLatin1String("print-to-pdf"))
    {
        // Both commands refuse the file in the same way: InitInstance() returns 0 and the exit
        // code is 1. An output path is set in either case, to show that no PDF is begun for an
        // input that is refused.
        ShellCommand command =
            Command(route == QLatin1String("command line") ? ShellCommand::FileOpen
                                                           : ShellCommand::PrintToPdf,
                    strPath);
        command.strOutput = Q(m_pDir->Path("out.pdf"));
        m_pMessages.reset();
        m_pApp = std::make_unique<CTavrelApp>();
        m_pMessages = std::make_unique<MessageCapture>();
        QCOMPARE(m_pApp->InitInstance(command), 0);
        QCOMPARE(m_pApp->ExitCode(), 1);
        QVERIFY(!QFileInfo::exists(command.strOutput));
        pApp = m_pApp.get();
    }
    else if (route == QLatin1String("recent list"))
    {
        // The entry is placed in the profile directly, because a refused file would not get onto
        // the list by being opened. It must survive the reading of the list, which does not look
        // at the file, and go once choosing it has failed.
        RecentFileList recent(16);
        recent.Add(strPath);
        {
            QSettings settings;
            recent.Write(settings);
        }
        pApp = Start(Command(ShellCommand::FileNew));
        QCOMPARE(pApp->GetRecentFiles().Files(), QStringList({strPath}));
        pApp->GetMainFrame()->GetCommands()->RecentFileActions().at(0)->trigger();
        QVERIFY(pApp->GetRecentFiles().Files().isEmpty());
    }
    else
    {
        pApp = Start(Command(ShellCommand::FileNew));
        if (route == QLatin1String("File > Open"))
        {
            m_pDialogs->strOpenAnswer = strPath;
            Action(ID_FILE_OPEN)->trigger();
        }
        else if (route == QLatin1String("drop"))
        {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(strPath)});
            QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(pApp->GetMainFrame(), &enter);
            QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(pApp->GetMainFrame(), &drop);
        }
        else
        {
            // The desktop's open request: this instance serves and answers that it does not
            // take the file (the requesting process then refuses it itself).
            QLocalSocket socket;
            socket.connectToServer(ShellOpenSocketPath());
            QVERIFY(socket.waitForConnected(5000));
            socket.write(strPath.toUtf8() + '\n');
            QTRY_VERIFY_WITH_TIMEOUT(socket.canReadLine(), 10000);
            QCOMPARE(socket.readLine(), QByteArray("0\n"));
        }
        QCOMPARE(pApp->GetMainFrame()->windowTitle(), QStringLiteral("Untitled - Tavrel"));
    }
    QCOMPARE(pApp->GetDocument()->m_nNameCount, 0);
    // Besides having no records, the document must hold no file object for the refused path.
    QCOMPARE(pApp->GetDocument()->m_pArrangementFile, nullptr);
    const std::vector<std::string>& messages = m_pMessages->Messages();
    if (route == QLatin1String("hand-over"))
    {
        QVERIFY(messages.empty());
        return;
    }
    QCOMPARE(int(messages.size()), 1);
    // The one message has to name the path and give the reason, so that a folder or device is told
    // from a file that is merely absent.
    QVERIFY2(Q(messages.front()).startsWith(QStringLiteral("Cannot open ") + strPath),
             messages.front().c_str());
    QVERIFY2(Q(messages.front()).contains(QLatin1String("not a file")), messages.front().c_str());
}

void TestTavrelApp::printingUnreadableFilesEnds_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("action"); // --print, --print-to or --print-to-pdf
    // All six kinds of input are tried with --print-to-pdf; the other two actions get a few
    // samples. The last row has a good bank, so the failure there comes from the printer.
    for (const char* pszFile :
         {"missing", "not a bank", "short header", "named pipe", "folder", "device"})
        QTest::newRow(QByteArray("--print-to-pdf, ") + pszFile) << pszFile << "--print-to-pdf";
    QTest::newRow("--print, named pipe") << "named pipe"
                                         << "--print";
    QTest::newRow("--print, not a bank") << "not a bank"
                                         << "--print";
    QTest::newRow("--print-to, missing") << "missing"
                                         << "--print-to";
    QTest::newRow("--print-to, a bank, no such printer") << "bank"
                                                         << "--print-to";
}

void TestTavrelApp::printingUnreadableFilesEnds()
{
    QFETCH(QString, file);
    QFETCH(QString, action);
    QString strPath = Q(m_pDir->Path("in.arr"));
    // For "missing" none of the branches applies, and the path stays without a file.
    if (file == QLatin1String("not a bank"))
        tavrel::test::WriteFile(strPath.toStdString(), {'h', 'e', 'l', 'l', 'o'});
    else if (file == QLatin1String("short header"))
        tavrel::test::WriteFile(strPath.toStdString(),
                                tavrel::test::KorgHeader('I', 3, 0, "KORG", 4));
    else if (file == QLatin1String("named pipe"))
        QCOMPARE(mkfifo(PathToLocal(strPath).constData(), 0600), 0);
    else if (file == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(strPath));
    else if (file == QLatin1String("device"))
        strPath = QStringLiteral("/dev/zero");
    else if (file == QLatin1String("bank"))
        strPath = Bank(QStringLiteral("in.arr"));
    const QByteArray pdf = PathToLocal(Q(m_pDir->Path("out.pdf")));
    // The order on the command line is the action, then the PDF or the printer if the action takes
    // one, then the bank. Paths are given as bytes.
    std::vector<QByteArray> arguments{action.toUtf8()};
    if (action == QLatin1String("--print-to-pdf"))
        arguments.push_back(pdf);
    else if (action == QLatin1String("--print-to"))
        arguments.push_back(QByteArrayLiteral("Nowhere"));
    arguments.push_back(PathToLocal(strPath));
    // The program shows no window and asks nothing: it ends by itself with a failure status
    // and its reason on standard error. The wait only keeps a hang from stalling the tests.
    QByteArray error;
    const int nExit = RunProgram(arguments, 60000, error);
    // -1 is checked on its own, since it would also pass as "not zero" although the program had to
    // be killed or never started.
    QVERIFY2(nExit != -1, "the program did not end");
    QVERIFY2(nExit != 0, error.constData());
    // The error must name what was at fault: the printer when the bank is good, otherwise the
    // input file.
    const QByteArray expected =
        file == QLatin1String("bank") ? QByteArray("Nowhere") : PathToLocal(strPath);
    QVERIFY2(error.contains("tavrel: ") && error.contains(expected), error.constData());
    QVERIFY(!QFile::exists(QFile::decodeName(pdf)));
}

void TestTavrelApp::pdfIsNotWrittenOverWhatIsNoPdf_data()
{
    QTest::addColumn<QString>("output");
    for (const char* pszOutput :
         {"the bank printed", "another bank", "a link to the bank", "named pipe", "folder"})
        QTest::newRow(pszOutput) << pszOutput;
}

void TestTavrelApp::pdfIsNotWrittenOverWhatIsNoPdf()
{
    // The paths given the wrong way round must not turn the bank into a PDF, and a pipe that
    // nobody reads must not hold the program forever.
    QFETCH(QString, output);
    const QString strBank = Bank(QStringLiteral("in.arr"));
    // Without a change below, the output is the very bank to be printed.
    QString strOutput = strBank;
    if (output == QLatin1String("another bank"))
        strOutput = Bank(QStringLiteral("other.arr"));
    else if (output == QLatin1String("a link to the bank"))
    {
        strOutput = Q(m_pDir->Path("link.pdf"));
        // A symbolic link whose name ends in .pdf but which leads to the bank: the name alone
        // cannot tell that writing there would destroy it.
        QVERIFY(QFile::link(strBank, strOutput));
    }
    else if (output == QLatin1String("named pipe"))
    {
        strOutput = Q(m_pDir->Path("pipe.pdf"));
        QCOMPARE(mkfifo(PathToLocal(strOutput).constData(), 0600), 0);
    }
    else if (output == QLatin1String("folder"))
    {
        strOutput = Q(m_pDir->Path("folder.pdf"));
        QVERIFY(QDir().mkdir(strOutput));
    }
    // Taken after all the inputs exist. Comparing the folder's entries and the bank's bytes later
    // shows that the refused run neither changed the bank nor left a half-written file behind.
    const QStringList entriesBefore = tavrel::test::EntriesOf(m_pDir->Root());
    const std::vector<unsigned char> bankBefore = tavrel::test::ReadFile(strBank.toStdString());

    QByteArray error;
    const int nExit = RunProgram(
        {QByteArrayLiteral("--print-to-pdf"), PathToLocal(strOutput), PathToLocal(strBank)}, 60000,
        error);
    QVERIFY2(nExit != -1, "the program did not end");
    QVERIFY2(nExit != 0, error.constData());
    QVERIFY2(error.contains("tavrel: ") && error.contains(PathToLocal(strOutput)),
             error.constData());
    QCOMPARE(tavrel::test::ReadFile(strBank.toStdString()), bankBefore);
    QCOMPARE(tavrel::test::EntriesOf(m_pDir->Root()), entriesBefore);
}

void TestTavrelApp::localPathsKeepTheirBytes_data()
{
    // The path column holds raw bytes and the shown column the text for display. A byte that
    // belongs to no valid UTF-8 sequence is shown as one U+FFFD: the lone E9 gives one, the
    // overlong C0 AF two and the encoded surrogate ED A0 80 three. A sequence cut short, E2 82,
    // also gives one for each byte.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("/tmp/bank.arr") << QStringLiteral("/tmp/bank.arr");
    QTest::newRow("UTF-8") << QByteArray("/tmp/caf\xC3\xA9.arr")
                           << QStringLiteral("/tmp/caf\u00E9.arr");
    QTest::newRow("four bytes") << QByteArray("/\xF0\x90\x82\x80") << QStringLiteral("/\U00010080");
    QTest::newRow("Latin-1 byte") << QByteArray("/tmp/caf\xE9.arr")
                                  << QStringLiteral("/tmp/caf\uFFFD.arr");
    QTest::newRow("bytes never in UTF-8")
        << QByteArray("\xFF\xFE") << QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("overlong") << QByteArray("\xC0\xAF") << QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
    QTest::newRow("cut sequence") << QByteArray("a\xE2\x82") << QStringLiteral("a\uFFFD\uFFFD");
}

void TestTavrelApp::localPathsKeepTheirBytes()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, shown);
    // The way to a QString and back must give the same bytes, even where the shown text has lost
    // them. Different bad bytes look alike in the shown form, so it cannot be used to open a file.
    QCOMPARE(PathToLocal(PathFromLocal(path)), path);
    QCOMPARE(ShownPath(PathFromLocal(path)), shown);
}

void TestTavrelApp::nonUtf8FileNameOpensAndPrints()
{
    // The byte E9 followed by a dot is not valid UTF-8, so this name does not survive an ordinary
    // conversion to text and back. The full path is put together from bytes for that reason.
    const QByteArray name = QByteArrayLiteral("caf\xE9.arr");
    const QByteArray bank = QFile::encodeName(Q(m_pDir->Root())) + '/' + name;
    tavrel::test::WriteFile(
        bank.toStdString(),
        tavrel::test::ReadFile(Bank(QStringLiteral("plain.arr")).toStdString()));
    // Opened from the command line and by a drop, shown with a replacement character.
    CTavrelApp* pApp = Start(Command(ShellCommand::FileOpen, PathFromLocal(bank)));
    QCOMPARE(pApp->GetDocument()->GetBankPath(), bank.toStdString());
    QCOMPARE(pApp->GetDocument()->m_nNameCount, 3);
    QCOMPARE(pApp->GetMainFrame()->windowTitle(), QStringLiteral("caf\uFFFD.arr - Tavrel"));
    QVERIFY(RenameCell(pApp, 0, QStringLiteral("Edited")));
    QCOMPARE(Name164(PathFromLocal(bank), 0), std::string("Edited"));
    // Closing the bank (Ctrl+W) leaves the untitled document.
    pApp->GetMainFrame()->GetCommands()->Action(ID_FILE_CLOSE)->trigger();
    QCOMPARE(pApp->GetDocument()->GetBankPath(), std::string());
    QCOMPARE(pApp->GetMainFrame()->windowTitle(), QStringLiteral("Untitled - Tavrel"));
    QMimeData data;
    // Each byte outside the plain set is percent-encoded, E9 as %E9, while the slashes stay as
    // separators. The URL is then read as already encoded, so the byte itself reaches the
    // application.
    data.setUrls({QUrl::fromEncoded("file://" + bank.toPercentEncoding("/"))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pApp->GetMainFrame(), &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pApp->GetMainFrame(), &drop);
    QCOMPARE(pApp->GetDocument()->GetBankPath(), bank.toStdString());
    // Kept in the recent list, from which it opens again, also after the profile was read back.
    m_pApp.reset();
    pApp = Start(Command(ShellCommand::FileNew));
    QCOMPARE(pApp->GetRecentFiles().Files().value(0), PathFromLocal(bank));
    pApp->GetMainFrame()->GetCommands()->RecentFileActions().at(0)->trigger();
    QCOMPARE(pApp->GetDocument()->GetBankPath(), bank.toStdString());
    QVERIFY(m_pMessages->Messages().empty());

    // Printed by the program from its command line.
    const QByteArray pdf = QFile::encodeName(Q(m_pDir->Path("out.pdf")));
    QByteArray error;
    // Run as a separate process to cover the command line's bytes, which the tests above bypass by
    // calling the application object directly.
    QCOMPARE(RunProgram({QByteArrayLiteral("--print-to-pdf"), pdf, bank}, 60000, error), 0);
    QVERIFY2(QFileInfo(QFile::decodeName(pdf)).size() > 0, error.constData());
}

void TestTavrelApp::recentFilesKeepTheSixteenNewest()
{
    QStringList banks;
    // Seventeen banks, one more than the list holds, so opening the last pushes the first out.
    for (int i = 1; i <= 17; ++i)
        banks << Bank(QStringLiteral("bank%1.arr").arg(i));
    CTavrelApp* pApp = Start(Command(ShellCommand::FileNew));
    FrameCommands* pCommands = pApp->GetMainFrame()->GetCommands();
    // The placeholder entry is seen only as long as the list is empty.
    QVERIFY(pCommands->RecentFilePlaceholder()->isVisible());
    for (const QString& strBank : banks)
        QVERIFY(pApp->OpenDocumentFile(strBank));
    QStringList newestFirst;
    // The loop goes from 17 down to 2, and bank number i is at index i - 1, so the expected list
    // runs from bank17 to bank2 and bank1 is missing.
    for (int i = 17; i >= 2; --i)
        newestFirst << banks.at(i - 1);
    QCOMPARE(pApp->GetRecentFiles().Files(), newestFirst);
    QVERIFY(!pCommands->RecentFilePlaceholder()->isVisible());
    QCOMPARE(pCommands->RecentFileActions().at(0)->text(),
             RecentFileList::MenuText(0, banks.at(16)));
    QCOMPARE(pCommands->RecentFileActions().at(0)->toolTip(),
             QDir::toNativeSeparators(banks.at(16)));
    QVERIFY(pCommands->RecentFileActions().at(15)->isVisible());

    // Written as it changes: a second application object reads the same list back, and
    // choosing an entry opens it.
    m_pApp.reset();
    CTavrelApp* pSecond = Start(Command(ShellCommand::FileNew));
    QCOMPARE(pSecond->GetRecentFiles().Files(), newestFirst);
    // Entry 3 counts from 0: bank17, bank16, bank15, bank14. That bank is banks.at(13), and
    // opening it must move it to the front.
    pSecond->GetMainFrame()->GetCommands()->RecentFileActions().at(3)->trigger();
    QCOMPARE(pSecond->GetMainFrame()->windowTitle(), QStringLiteral("bank14.arr - Tavrel"));
    QCOMPARE(pSecond->GetRecentFiles().Files().first(), banks.at(13));
}

void TestTavrelApp::recentFileThatNoLongerOpensIsDropped()
{
    const QString strKept = Bank(QStringLiteral("kept.arr"));
    const QString strGone = Bank(QStringLiteral("gone.arr"));
    CTavrelApp* pApp = Start(Command(ShellCommand::FileOpen, strKept));
    // Opening the first bank again after this one puts it back in front, so the list is kept,
    // gone. The removed file is then entry 1, and it is not the bank that is open.
    QVERIFY(pApp->OpenDocumentFile(strGone));
    QVERIFY(pApp->OpenDocumentFile(strKept));
    QVERIFY(QFile::remove(strGone));
    QCOMPARE(pApp->GetRecentFiles().Files(), QStringList({strKept, strGone}));
    pApp->GetMainFrame()->GetCommands()->RecentFileActions().at(1)->trigger();
    QCOMPARE(int(m_pMessages->Messages().size()), 1);
    QVERIFY(Q(m_pMessages->Messages().front()).contains(strGone));
    QCOMPARE(pApp->GetRecentFiles().Files(), QStringList({strKept}));
    QSettings settings;
    // The profile's keys count from 1. After the list has shrunk, the key of the old second entry
    // must be gone too, or the dropped file would return at the next start.
    QCOMPARE(settings.value(QStringLiteral("Recent File List/File1")).toString(), strKept);
    QVERIFY(!settings.contains(QStringLiteral("Recent File List/File2")));
}

namespace
{
// The profile file's inode and its bytes: every write of the profile replaces the file.
struct ProfileOnDisk
{
    // A file that does not exist leaves 0 here and no bytes, so two readings of a missing profile
    // compare as equal.
    ino_t nInode = 0;
    QByteArray bytes;
    bool operator==(const ProfileOnDisk&) const = default;
};

// The inode shows a rewrite even when the new content is the same as the old, which the bytes
// alone would hide.
ProfileOnDisk ReadProfileOnDisk(const QString& strPath)
{
    ProfileOnDisk disk;
    struct stat status = {};
    if (::stat(QFile::encodeName(strPath).constData(), &status) == 0)
        disk.nInode = status.st_ino;
    QFile file(strPath);
    if (file.open(QIODevice::ReadOnly))
        disk.bytes = file.readAll();
    return disk;
}
} // namespace

void TestTavrelApp::profileIsWrittenAtExitOnlyWhenItChanged()
{
    const QString strBank = Bank(QStringLiteral("profiled.arr"));
    // The names the application gives itself, so that this settings object is its profile.
    QCoreApplication::setOrganizationName(QLatin1String(shell_settings::kOrganization));
    QCoreApplication::setApplicationName(QLatin1String(shell_settings::kApplication));
    // Asked for after the names are set, because the path of a default settings object follows
    // from them.
    const QString strProfile = QSettings().fileName();
    const ProfileOnDisk before = ReadProfileOnDisk(strProfile);
    QVERIFY(!before.bytes.contains("profiled.arr"));

    // The recent-file list changes on the way in, but nothing is written then, nor while the
    // program runs.
    CTavrelApp* pApp = Start(Command(ShellCommand::FileOpen, strBank));
    QCOMPARE(pApp->GetRecentFiles().Files().value(0), strBank);
    // The wait runs the event loop, in which Qt would write out changed settings on its own. The
    // file must be untouched even after that.
    QTest::qWait(100);
    QCOMPARE(ReadProfileOnDisk(strProfile), before);
    // Other settings objects of the process see the change at once.
    QCOMPARE(QSettings().value(QStringLiteral("Recent File List/File1")).toString(), strBank);

    // Destroying the application is what writes the profile; the bank's name then appears in it
    // under a new inode.
    m_pApp.reset();
    const ProfileOnDisk written = ReadProfileOnDisk(strProfile);
    QVERIFY(written.bytes.contains("profiled.arr"));
    QVERIFY(written.nInode != before.nInode);

    // The same bank again: nothing changed, so nothing is written.
    Start(Command(ShellCommand::FileOpen, strBank));
    QTest::qWait(100);
    m_pApp.reset();
    QCOMPARE(ReadProfileOnDisk(strProfile), written);
}

void TestTavrelApp::picturesFollowTheFirstPaint()
{
    CTavrelApp* pApp = Start(Command(ShellCommand::FileNew));
    CMainFrame* pFrame = pApp->GetMainFrame();
    QAction* pOpen = Action(ID_FILE_OPEN);
    // The first paint waits for neither the toolbar's pictures nor the window icon.
    QVERIFY(pOpen->icon().isNull());
    // A window without an icon of its own reports the application's icon. Equal cache keys thus
    // mean that none has been set yet, and different keys below that it has.
    QVERIFY(pFrame->windowIcon().cacheKey() == QApplication::windowIcon().cacheKey());

    QVERIFY(QTest::qWaitForWindowExposed(pFrame));
    // Only the first picture is waited for. Once it is there the others must be too, so they are
    // checked without waiting.
    QTRY_VERIFY(!pOpen->icon().isNull());
    QVERIFY(!Action(ID_APP_ABOUT)->icon().isNull());
    QVERIFY(pFrame->windowIcon().cacheKey() != QApplication::windowIcon().cacheKey());
}

void TestTavrelApp::openingTheOpenBankOnlyRaisesTheWindow()
{
    const QString strBank = Bank(QStringLiteral("same.arr"));
    CTavrelApp* pApp = Start(Command(ShellCommand::FileOpen, strBank));
    // Renamed behind the editor's back: choosing the same bank does not read it again.
    Bank(QStringLiteral("same.arr"), QStringLiteral("Changed"));
    m_pDialogs->strOpenAnswer = strBank;
    Action(ID_FILE_OPEN)->trigger();
    // Reading the bank again would give "Changed", which is now in the file; "Intro" shows that
    // the document kept what it had.
    QCOMPARE(pApp->GetDocument()->m_strNames[0], std::string("Intro"));
    QVERIFY(pApp->GetMainFrame()->isVisible());
}

void TestTavrelApp::droppedFileOpens()
{
    CTavrelApp* pApp = Start(Command(ShellCommand::FileNew));
    const QString strBank = Bank(QStringLiteral("dropped.arr"));
    CMainFrame* pFrame = pApp->GetMainFrame();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(strBank)});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pFrame, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pFrame, &drop);
    QCOMPARE(pFrame->windowTitle(), QStringLiteral("dropped.arr - Tavrel"));
    QCOMPARE(pApp->GetDocument()->m_nNameCount, 3);

    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    QDragEnterEvent refused(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // The event is marked as refused beforehand, so an accepted state could only come from the
    // frame. Plain text that names no bank must leave it refused.
    refused.setAccepted(false);
    QCoreApplication::sendEvent(pFrame, &refused);
    QVERIFY(!refused.isAccepted());
}

// Edit > Add to Set List takes the grid's selection by its key, View > Set List shows the
// window, and the bank it builds is opened.
void TestTavrelApp::setListFromTheMenusBuildsAndOpensTheBank()
{
    const QString strBank = Bank(QStringLiteral("songs.arr"));
    CTavrelApp* pApp = Start(Command(ShellCommand::FileOpen, strBank));
    CMainFrame* pFrame = pApp->GetMainFrame();
    QVERIFY(QTest::qWaitForWindowActive(pFrame));
    // The set list window is not made before it is first needed.
    QVERIFY(pFrame->findChild<CSetListWindow*>() == nullptr);
    // Record 2 is selected before record 0, yet the list must come out as 0, 2: selected cells are
    // added in the order of the bank, not of the clicks.
    pFrame->GetView()->ToggleSelected(2);
    pFrame->GetView()->ToggleSelected(0);
    QTest::keySequence(pFrame, QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    auto* pWindow = pFrame->findChild<CSetListWindow*>();
    QVERIFY(pWindow != nullptr);
    QVERIFY(pWindow->isVisible());
    QCOMPARE(pWindow->List().Items().size(), std::size_t{2});
    QCOMPARE(pWindow->List().Items()[0].nIndex, 0);
    QCOMPARE(pWindow->List().Items()[1].nIndex, 2);
    // Closing only hides the window. The same pointer is used afterwards, and the count of one
    // shows that Ctrl+L brings back this window rather than making a second.
    pWindow->close();
    pFrame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(pFrame));
    QTest::keySequence(pFrame, QKeySequence(QStringLiteral("Ctrl+L")));
    QVERIFY(pWindow->isVisible());
    QCOMPARE(pFrame->findChildren<CSetListWindow*>().size(), 1);

    pWindow->MoveCurrent(-1); // the row the add made current: the first, so nothing moves
    // Moving row 1 up turns Intro, End into End, Intro, the order expected in the bank that is
    // built.
    pWindow->Rows()->setCurrentRow(1);
    QVERIFY(pWindow->MoveCurrent(-1));
    // Stands in for the question of how many records the bank should have and takes the least
    // allowed, so no dialog comes up. With two items the new bank has two records.
    pWindow->SetCountChooser([](QWidget*, int nLeast, int, bool& bOk) {
        bOk = true;
        return nLeast;
    });
    const QString strOut = Q(m_pDir->Path("set.arr"));
    m_pDialogs->strSaveAnswer = strOut;
    QVERIFY(pWindow->BuildBank());
    QCOMPARE(m_pDialogs->strFilterAsked,
             QStringLiteral("Korg Arrangements (*.arr);;All Files (*)"));
    // The built bank has replaced songs.arr as the open document, which is why its records can be
    // checked there.
    QCOMPARE(pFrame->windowTitle(), QStringLiteral("set.arr - Tavrel"));
    CTavrelDoc* pDoc = pApp->GetDocument();
    QCOMPARE(pDoc->m_nNameCount, 2);
    QCOMPARE(pDoc->m_strNames[0], std::string("End"));
    QCOMPARE(pDoc->m_strNames[1], std::string("Intro"));
    QVERIFY(m_pMessages->Messages().empty());
}

void TestTavrelApp::viewToggles()
{
    CTavrelApp* pApp = Start(Command(ShellCommand::FileNew));
    CMainFrame* pFrame = pApp->GetMainFrame();
    QVERIFY(QTest::qWaitForWindowExposed(pFrame));
    QAction* pToolBarItem = Action(AFX_IDW_TOOLBAR);
    QAction* pStatusBarItem = Action(AFX_IDW_STATUS_BAR);
    QVERIFY(pToolBarItem->isChecked());
    QVERIFY(pStatusBarItem->isChecked());

    // Moved away from where it starts, so the last check can tell whether showing the toolbar
    // again puts it back in the place the user chose.
    pFrame->addToolBar(Qt::LeftToolBarArea, pFrame->GetToolBar());
    pToolBarItem->trigger();
    QVERIFY(!pToolBarItem->isChecked());
    QVERIFY(!pFrame->GetToolBar()->isVisible());
    pToolBarItem->trigger();
    QVERIFY(pToolBarItem->isChecked());
    QVERIFY(pFrame->GetToolBar()->isVisible());
    QCOMPARE(pFrame->toolBarArea(pFrame->GetToolBar()), Qt::LeftToolBarArea);

    pStatusBarItem->trigger();
    QVERIFY(!pStatusBarItem->isChecked());
    QVERIFY(!pFrame->GetStatusBar()->isVisible());
    pStatusBarItem->trigger();
    QVERIFY(pFrame->GetStatusBar()->isVisible());
}

// The Library, put at the left with a filter and shown, is in the next start's window from the
// start, where it was; hidden, it stays hidden, and once shown again (after a start that never
// showed it) it is back at the left with its filter.
void TestTavrelApp::libraryKeepsItsPlaceOverStartsThatDoNotShowIt()
{
    // The Library uses a database in the test's folder, so the user's own is left alone. The
    // variable is taken away at the end, as later tests have another folder.
    qputenv("TAVREL_LIBRARY", QByteArray::fromStdString(m_pDir->Path("library.sqlite3")));
    // Closing the window, destroying the application and starting again, in this order, is a full
    // round through the profile. Pointers into the old window are dead afterwards, so the tests
    // take the returned frame and look the dock up again.
    const auto Restart = [this] {
        m_pApp->GetMainFrame()->close();
        m_pApp.reset();
        return Start(Command(ShellCommand::FileNew))->GetMainFrame();
    };
    // Gives null for a window without a Library dock as well as for one whose dock is hidden.
    // isHidden() tells what the dock was told to be, so it works before the window is painted,
    // when isVisible() might not yet be true.
    const auto ShownLibrary = [](CMainFrame* pFrame) {
        auto* pLibrary = pFrame->findChild<LibraryDock*>();
        return pLibrary != nullptr && !pLibrary->isHidden() ? pLibrary : nullptr;
    };
    CMainFrame* pFrame = Start(Command(ShellCommand::FileNew))->GetMainFrame();
    QVERIFY(ShownLibrary(pFrame) == nullptr);
    QVERIFY(!Action(ID_VIEW_LIBRARY)->isChecked());
    LibraryDock* pLibrary = pFrame->GetLibrary();
    // The dock is placed while still hidden; the command that shows it must leave it in that area.
    pFrame->addDockWidget(Qt::LeftDockWidgetArea, pLibrary);
    Action(ID_VIEW_LIBRARY)->trigger();
    QVERIFY(!pLibrary->isHidden());
    pLibrary->FilterField()->setText(QStringLiteral("Sax"));

    // Shown in the window before it is painted.
    pFrame = Restart();
    pLibrary = ShownLibrary(pFrame);
    QVERIFY(pLibrary != nullptr);
    QCOMPARE(pFrame->dockWidgetArea(pLibrary), Qt::LeftDockWidgetArea);
    QCOMPARE(pLibrary->FilterField()->text(), QStringLiteral("Sax"));
    QVERIFY(Action(ID_VIEW_LIBRARY)->isChecked());
    Action(ID_VIEW_LIBRARY)->trigger();
    QVERIFY(pLibrary->isHidden());

    // Two starts that leave it hidden, then View > Library.
    pFrame = Restart();
    QVERIFY(ShownLibrary(pFrame) == nullptr);
    QVERIFY(!Action(ID_VIEW_LIBRARY)->isChecked());
    pFrame = Restart();
    QVERIFY(QTest::qWaitForWindowExposed(pFrame));
    Action(ID_VIEW_LIBRARY)->trigger();
    pLibrary = ShownLibrary(pFrame);
    QVERIFY(pLibrary != nullptr);
    QCOMPARE(pFrame->dockWidgetArea(pLibrary), Qt::LeftDockWidgetArea);
    QCOMPARE(pLibrary->FilterField()->text(), QStringLiteral("Sax"));
    QVERIFY(Action(ID_VIEW_LIBRARY)->isChecked());
    qunsetenv("TAVREL_LIBRARY");
}

// View > Library in a window whose panel is below the grid, on a screen too low for the panel
// and the Library one above the other: the two share the place as tabs, the Library's in
// front, and the window stays within the screen; the pane keys bring each to the front.
void TestTavrelApp::libraryShownBelowWithThePanelFitsALowScreen()
{
    qputenv("TAVREL_LIBRARY", QByteArray::fromStdString(m_pDir->Path("library.sqlite3")));
    CMainFrame* pFrame =
        Start(Command(ShellCommand::FileOpen, Bank(QStringLiteral("low.arr"))))->GetMainFrame();
    QVERIFY(QTest::qWaitForWindowExposed(pFrame));
    const QRect screen = pFrame->screen()->availableGeometry();
    // A narrow window, a little lower than the screen, is what puts the panel below the grid.
    // CompleteAfterFirstPaint() is called directly, so the parts that follow the first paint are
    // there.
    pFrame->resize(640, screen.height() - 40);
    pFrame->CompleteAfterFirstPaint();
    ArrangementPanel* pPanel = pFrame->GetArrangementPanel();
    QTRY_COMPARE(pFrame->dockWidgetArea(pPanel), Qt::BottomDockWidgetArea);
    // An arrangement in the panel: its page, with its track table, is the panel's height.
    pFrame->GetView()->MoveCurrentCell(0, false);
    // The least height that the window would need with both docks stacked. With 500 for the window
    // and 300 for the Library it is 800, which does not fit a screen of 768, so the case is
    // tested; on one of 1080 there would be nothing to test.
    const int nStacked =
        pFrame->minimumSizeHint().height() + pFrame->GetLibrary()->minimumSizeHint().height();
    if (nStacked <= screen.height())
        QSKIP("the screen is high enough for both one above the other (CTest runs this case "
              "again under Xvfb on a 1366 by 768 screen)");
    Action(ID_VIEW_LIBRARY)->trigger();
    LibraryDock* pLibrary = pFrame->GetLibrary();
    QTRY_VERIFY(pLibrary->isVisible());
    QVERIFY(pFrame->tabifiedDockWidgets(pPanel).contains(pLibrary));
    // The frame's geometry includes the title bar and borders, which also have to fit. The layout
    // may take a few events to settle, so the height is polled.
    QTRY_VERIFY2(pFrame->frameGeometry().height() <= screen.height(),
                 qPrintable(QString::number(pFrame->frameGeometry().height())));
    // The pane keys still reach the panel, which comes to the front.
    pFrame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(pFrame));
    // F6 until the focus is in pDock (at most once round the panes).
    const auto PaneKeysReach = [this](QWidget* pDock) {
        for (int i = 0; i < 4; ++i)
        {
            Action(ID_NEXT_PANE)->trigger();
            if (pDock->isAncestorOf(QApplication::focusWidget()))
                return true;
        }
        return false;
    };
    QVERIFY(PaneKeysReach(pPanel));
    // A dock behind another tab has nothing visible to paint, so an empty region tells which of
    // the two is in front.
    QTRY_VERIFY(!pPanel->visibleRegion().isEmpty());
    QVERIFY(pLibrary->visibleRegion().isEmpty());
    // And the Library again, in front once more.
    QVERIFY(PaneKeysReach(pLibrary));
    QTRY_VERIFY(!pLibrary->visibleRegion().isEmpty());
    qunsetenv("TAVREL_LIBRARY");
}

void TestTavrelApp::titleAfterAFailedOpen_data()
{
    QTest::addColumn<QString>("file"); // "text" (not a bank), "missing" or "folder"
    QTest::addColumn<QString>("message");
    QTest::newRow("not a bank") << "text"
                                << "Unable to open Arrangment file ";
    QTest::newRow("missing") << "missing"
                             << "Cannot open ";
    QTest::newRow("a folder") << "folder"
                              << "Cannot open ";
}

// An Open that fails has let the bank go: the window is untitled over its empty grid, and
// Save As has no bank left to copy.
void TestTavrelApp::titleAfterAFailedOpen()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    const QString strBank = Bank(QStringLiteral("shown.arr"));
    // In the "missing" row nothing is ever written at this path.
    QString strFailing = Q(m_pDir->Path("failing.arr"));
    if (file == QLatin1String("text"))
        tavrel::test::WriteFile(strFailing.toStdString(), {'h', 'e', 'l', 'l', 'o'});
    else if (file == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(strFailing));
    CTavrelApp* pApp = Start(Command(ShellCommand::FileOpen, strBank));
    CMainFrame* pFrame = pApp->GetMainFrame();
    QCOMPARE(pFrame->windowTitle(), QStringLiteral("shown.arr - Tavrel"));

    m_pDialogs->strOpenAnswer = strFailing;
    Action(ID_FILE_OPEN)->trigger();
    QCOMPARE(int(m_pMessages->Messages().size()), 1);
    QVERIFY2(Q(m_pMessages->Messages().front()).startsWith(message),
             m_pMessages->Messages().front().c_str());
    QCOMPARE(pApp->GetDocument()->m_nNameCount, 0);
    QCOMPARE(pFrame->windowTitle(), QStringLiteral("Untitled - Tavrel"));
    // With the grid empty there is nothing to select, so the command is disabled.
    QVERIFY(!Action(ID_EDIT_SELECT_ALL)->isEnabled());

    const QString strCopy = Q(m_pDir->Path("copy.arr"));
    m_pDialogs->strSaveAnswer = strCopy;
    Action(ID_FILE_SAVE_AS)->trigger();
    QVERIFY(!QFileInfo::exists(strCopy));
    QCOMPARE(pFrame->windowTitle(), QStringLiteral("Untitled - Tavrel"));
    // The failed file has not entered the recent list, while the bank opened before it stays
    // there.
    QCOMPARE(pApp->GetRecentFiles().Files(), QStringList({strBank}));
}

// The title follows the bank that the grid shows: gone when another program removes it,
// back when the bank is back.
void TestTavrelApp::titleFollowsTheBankRemovedAndBack()
{
    const QString strBank = Bank(QStringLiteral("watched.arr"));
    // The content is kept in memory so that the same bank can be put back after its removal.
    const auto bytes = tavrel::test::ReadFile(strBank.toStdString());
    CTavrelApp* pApp = Start(Command(ShellCommand::FileOpen, strBank));
    CMainFrame* pFrame = pApp->GetMainFrame();
    QCOMPARE(pFrame->windowTitle(), QStringLiteral("watched.arr - Tavrel"));

    QVERIFY(QFile::remove(strBank));
    // The document learns of the removal through the event loop, so the change is waited for. The
    // title and the message belong to the same step and are checked at once.
    QTRY_COMPARE(pApp->GetDocument()->m_nNameCount, 0);
    QCOMPARE(pFrame->windowTitle(), QStringLiteral("Untitled - Tavrel"));
    QCOMPARE(int(m_pMessages->Messages().size()), 1);
    QVERIFY(Q(m_pMessages->Messages().front()).contains(QStringLiteral("was removed")));

    tavrel::test::WriteFile(strBank.toStdString(), bytes);
    // The document must still remember the path although the title was already "Untitled": the
    // bank comes back by itself, without a command from the user.
    QTRY_COMPARE(pApp->GetDocument()->m_nNameCount, 3);
    QCOMPARE(pFrame->windowTitle(), QStringLiteral("watched.arr - Tavrel"));
}

void TestTavrelApp::undoAndRedoSayWhatTheyDo()
{
    CTavrelApp* pApp = Start(Command(ShellCommand::FileOpen, Bank(QStringLiteral("undo.arr"))));
    QAction* pUndo = Action(ID_EDIT_UNDO);
    QAction* pRedo = Action(ID_EDIT_REDO);
    QCOMPARE(pUndo->text(), QStringLiteral("&Undo"));
    QCOMPARE(pRedo->text(), QStringLiteral("&Redo"));
    QVERIFY(RenameCell(pApp, 1, QStringLiteral("Chorus")));
    QUndoStack* pStack = pApp->GetMainFrame()->GetUndoStack();
    // Checked first, because with an empty step name the comparison below would not show that the
    // menu names the step.
    QVERIFY(!pStack->undoText().isEmpty());
    QCOMPARE(pUndo->text(), QStringLiteral("&Undo ") + pStack->undoText());
    QCOMPARE(pRedo->text(), QStringLiteral("&Redo"));
    // Kept before the undo, after which the stack has nothing left to undo and the same step is
    // offered by Redo.
    const QString strStep = pStack->undoText();
    pUndo->trigger();
    // Undo must reach the file as well: record 1 on disk is "Verse" again.
    QCOMPARE(Name164(pApp->GetDocument()->GetPathName().c_str(), 1), std::string("Verse"));
    QCOMPARE(pUndo->text(), QStringLiteral("&Undo"));
    QCOMPARE(pRedo->text(), QStringLiteral("&Redo ") + strStep);
    QCOMPARE(pRedo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Y")));
    QVERIFY(m_pMessages->Messages().empty());
}

void TestTavrelApp::paneKeysMoveTheFocus_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("previous");
    QTest::newRow("F6") << "F6"
                        << "Shift+F6";
    QTest::newRow("Ctrl+Tab") << "Ctrl+Tab"
                              << "Ctrl+Shift+Tab";
}

// The keys go round the grid, the panel and the Find field, forwards and backwards, from
// wherever the focus is, the panel's track table included; a part not shown is passed over.
void TestTavrelApp::paneKeysMoveTheFocus()
{
    QFETCH(QString, next);
    QFETCH(QString, previous);
    CTavrelApp* pApp = Start(Command(ShellCommand::FileOpen, Bank(QStringLiteral("focus.arr"))));
    CMainFrame* pFrame = pApp->GetMainFrame();
    QVERIFY(QTest::qWaitForWindowActive(pFrame));
    CTavrelView* pView = pFrame->GetView();
    ArrangementPanel* pPanel = pFrame->GetArrangementPanel();
    GridFind* pFind = pFrame->GetFind();
    // An arrangement in the panel and an open Find field make all three parts available, so the
    // full round can be walked.
    pPanel->ShowArrangement(0);
    pFind->OnEditFind();
    // Names the part with the focus. For a widget outside the three it gives the class name, so a
    // failed comparison says where the focus went.
    const auto part = [&]() -> QString {
        const QWidget* pFocus = QApplication::focusWidget();
        if (pFocus == pFind->Field())
            return QStringLiteral("find");
        if (pFocus != nullptr && pPanel->isAncestorOf(pFocus))
            return QStringLiteral("panel");
        if (pFocus == pView)
            return QStringLiteral("grid");
        return pFocus != nullptr ? pFocus->metaObject()->className() : QStringLiteral("none");
    };
    // The keys go to the widget with the focus, as from a real keyboard. A field or table that
    // kept Ctrl+Tab for itself would make the test fail, which sending the keys to the frame would
    // hide.
    const auto press = [&](const QString& strKeys) {
        QWidget* pFocus = QApplication::focusWidget();
        QTest::keySequence(pFocus != nullptr ? pFocus : pFrame,
                           QKeySequence::fromString(strKeys, QKeySequence::PortableText));
        return part();
    };
    pView->setFocus();
    // Forwards the round is grid, panel, Find, grid; backwards it is the reverse. Each press
    // starts from where the one before ended, so the order of these lines matters.
    QCOMPARE(part(), QStringLiteral("grid"));
    QCOMPARE(press(next), QStringLiteral("panel"));
    QCOMPARE(press(next), QStringLiteral("find"));
    QCOMPARE(press(next), QStringLiteral("grid"));
    QCOMPARE(press(previous), QStringLiteral("find"));
    QCOMPARE(press(previous), QStringLiteral("panel"));
    QCOMPARE(press(previous), QStringLiteral("grid"));

    // The track table, and a control in one of its cells.
    QTableWidget* pTracks = pPanel->TrackTable();
    pTracks->setFocus();
    QCOMPARE(QApplication::focusWidget(), pTracks);
    // The whole panel counts as one part: from its table the next part is Find and the previous
    // one the grid, with no stop at other widgets of the panel.
    QCOMPARE(press(next), QStringLiteral("find"));
    pTracks->setFocus();
    QCOMPARE(press(previous), QStringLiteral("grid"));
    pTracks->setFocus();
    // Making this cell current moves the focus into the control it holds, a level deeper than the
    // table itself.
    pTracks->setCurrentCell(1, ArrangementPanel::kPairCColumn);
    QVERIFY(pTracks->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(press(next), QStringLiteral("find"));
    // From the toolbar, outside the three.
    pFrame->GetToolBar()->setFocus();
    QCOMPARE(press(next), QStringLiteral("grid"));

    // With Find closed only two parts are left, so the round from the grid is panel, grid.
    pFind->Close();
    QCOMPARE(press(next), QStringLiteral("panel"));
    QCOMPARE(press(next), QStringLiteral("grid"));
    // A floating panel is a window of its own; the keys reach it and come back from it.
    pPanel->setFloating(true);
    QVERIFY(QTest::qWaitForWindowExposed(pPanel));
    pView->setFocus();
    press(next);
    // A change of the active window is settled with the window system and not at once, so both the
    // window and the focus are waited for before the next key.
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(pPanel));
    QTRY_COMPARE(part(), QStringLiteral("panel"));
    press(previous);
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(pFrame));
    QTRY_COMPARE(part(), QStringLiteral("grid"));
    pPanel->setFloating(false);
    // The panel's command hides it again. The grid is then the last part left, and the key must
    // leave the focus there.
    Action(ID_VIEW_ARRANGEMENT_PANEL)->trigger();
    QVERIFY(pPanel->isHidden());
    QCOMPARE(press(previous), QStringLiteral("grid"));
    QCOMPARE(pApp->GetDocument()->m_nNameCount, 3);
    QVERIFY(m_pMessages->Messages().empty());
}

void TestTavrelApp::aboutBox()
{
    CTavrelApp* pApp = Start(Command(ShellCommand::FileNew));
    QStringList texts;
    bool bIcon = false;
    QString strTitle;
    // Set before the box is opened, since OnAppAbout() returns only when the box is closed; the
    // timer then runs inside its event loop. The results are carried out in local variables and
    // compared afterwards.
    QTimer::singleShot(0, this, [&] {
        auto* pDialog = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        QVERIFY(pDialog);
        strTitle = pDialog->windowTitle();
        for (QLabel* pLabel : pDialog->findChildren<QLabel*>())
        {
            // A label with a picture is the icon; the others are the two lines of text, the
            // version first and the notice after it.
            if (!pLabel->pixmap().isNull())
                bIcon = true;
            else
                texts << pLabel->text();
        }
        auto* pOk = qobject_cast<QPushButton*>(pDialog->Control(1));
        QVERIFY(pOk);
        QCOMPARE(pOk->text(), QStringLiteral("OK"));
        QVERIFY(pOk->isDefault());
        // Read out by its own text, not as the notice line before it.
        QAccessibleInterface* pReader = QAccessible::queryAccessibleInterface(pOk);
        QVERIFY(pReader);
        QCOMPARE(pReader->text(QAccessible::Name), QStringLiteral("OK"));
        for (QLabel* pLabel : pDialog->findChildren<QLabel*>())
            QVERIFY(pLabel->buddy() != pOk);
        // Closes the box, which lets OnAppAbout() return.
        pOk->click();
    });
    pApp->OnAppAbout();
    QCOMPARE(strTitle, QStringLiteral("About Tavrel"));
    QVERIFY(bIcon);
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.at(0), QStringLiteral("Tavrel Version " TAVREL_VERSION_SHORT));
    QVERIFY(!texts.at(1).isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
}

// Receives the addresses that the application would hand to the desktop, so that no browser opens
// during the test. Qt calls the slot by its name, which is why the class needs Q_OBJECT and open()
// has to be a slot.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

void TestTavrelApp::help()
{
    CTavrelApp* pApp = Start(Command(ShellCommand::FileNew));
    UrlCatcher catcher;
    // Takes over all "file" addresses of this process. The catcher is a local object, so the
    // handler must be removed again before it goes.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QVERIFY(QTest::qWaitForWindowActive(pApp->GetMainFrame()));
    // Two ways into the help: the menu command opens the page at its "contents" part, F1 opens the
    // same help without a part. The order of the two calls is the order of the addresses checked
    // below.
    Action(ID_HELP_FINDER)->trigger();
    QTest::keySequence(pApp->GetMainFrame(), QKeySequence(Qt::Key_F1));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.urls.size(), 2);
    QVERIFY(catcher.urls.at(0).toLocalFile().endsWith(QStringLiteral("/help/index.html")));
    QVERIFY(QFileInfo(catcher.urls.at(0).toLocalFile()).isFile());
    QCOMPARE(catcher.urls.at(0).fragment(), QStringLiteral("contents"));
    QCOMPARE(catcher.urls.at(1).fragment(), QString());
    QVERIFY(m_pMessages->Messages().empty());

    Action(ID_CONTEXT_HELP)->trigger();
    QVERIFY(QWhatsThis::inWhatsThisMode());
    // The help mode holds for the whole application and would swallow the next click, so it is
    // ended here.
    QWhatsThis::leaveWhatsThisMode();
}

QTEST_MAIN(TestTavrelApp)
#include "test_tavrel_app.moc"
