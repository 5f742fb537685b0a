// Faults around the editor: its process killed right after an edit was confirmed, and Save As
// into a folder that is full or read-only. A confirmed edit is in the file; a failed copy
// leaves the target as it was and the source untouched, and the user is told why.

#include "app/arrangement_dlg.h"
#include "app/command_line.h"
#include "app/main_frame.h"
#include "app/tavrel_app.h"
#include "app/tavrel_doc.h"
#include "app/tavrel_view.h"
#include "model/arrangement_file.h"
#include "res/dialog_templates.h"
#include "tests/app/app_test_support.h"
#include "tests/integrity/small_file_system.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

using tavrel::test::BankBuilder;
using tavrel::test::NamedBank;
using tavrel::test::Bytes;
using tavrel::test::MessageCapture;
using tavrel::test::ReadFile;
using tavrel::test::SmallFileSystem;
using tavrel::test::TempDir;

namespace
{

constexpr char kChildMode[] = "--edit-then-wait";
constexpr int kEditedCell = 3;
constexpr char kNewName[] = "Killed Edit";

// The editing process: the editor as the program starts it, on pszBank; one click on a cell,
// the new name typed into "Arrangement properties" and OK. When the click has returned (the
// edit is confirmed and stored) it reports on nReportFd and waits to be killed.
int EditThenWait(const char* pszBank, int nReportFd)
{
    int nArgc = 1;
    char szName[] = "tavrel";
    char* apArgv[] = {szName, nullptr};
    QApplication application(nArgc, apArgv);
    CTavrelApp tavrel;
    char cReport = '0';
    if (tavrel.InitInstance(ParseCommandLine({QString::fromLocal8Bit(pszBank)})) &&
        QTest::qWaitForWindowExposed(tavrel.GetMainFrame()))
    {
        CTavrelView* pView = tavrel.GetMainFrame()->GetView();
        tavrel::test::OnNextModal<CArrangementDlg>(
            [](CArrangementDlg* pDialog)
            {
                auto* pEdit = qobject_cast<QLineEdit*>(pDialog->Control(tavrel::res::kNameEdit));
                if (pEdit == nullptr)
                    return;
                pEdit->setText(QString::fromLatin1(kNewName));
                QTest::mouseClick(pDialog->Control(tavrel::res::kIdOk), Qt::LeftButton);
            });
        const CellRect cell = pView->GetCellRect(kEditedCell);
        QTest::mouseClick(pView, Qt::LeftButton, {}, cell.ToQRect().center());
        const std::string strShown = tavrel.GetDocument()->m_strNames[kEditedCell];
        cReport = std::string(kNewName).starts_with(strShown) && !strShown.empty() ? '1' : '2';
    }
    if (write(nReportFd, &cReport, 1) != 1)
        return 1;
    for (;;)
        pause();
}

class EditorFaultTest : public ::testing::TestWithParam<int>
{
protected:
    int Layout() const { return GetParam(); }
    TempDir m_dir;
};

INSTANTIATE_TEST_SUITE_P(Layouts, EditorFaultTest, ::testing::Values(164, 131),
                         [](const auto& param) { return "Layout" + std::to_string(param.param); });

} // namespace

TEST_P(EditorFaultTest, KilledRightAfterConfirmedEdit)
{
    const BankBuilder builder = NamedBank(Layout(), 8);
    const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
    Bytes expected = ReadFile(strPath);
    const auto nAt = static_cast<std::size_t>(builder.RecordOffset(kEditedCell));
    const std::string strName(kNewName);
    for (std::size_t i = 0; i < static_cast<std::size_t>(builder.NameWidth()); ++i)
        expected[nAt + i] = i < strName.size() ? static_cast<unsigned char>(strName[i]) : 0;

    // The editor's profile and its channel for the desktop's open requests stay in the test's
    // folder.
    const std::string strRuntime = m_dir.Path("runtime");
    const std::string strProfile = m_dir.Path("profile");
    ASSERT_EQ(mkdir(strRuntime.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(strProfile.c_str(), 0700), 0);
    int anPipe[2];
    ASSERT_EQ(pipe(anPipe), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        close(anPipe[0]);
        setenv("XDG_RUNTIME_DIR", strRuntime.c_str(), 1);
        setenv("XDG_CONFIG_HOME", strProfile.c_str(), 1);
        const std::string strFd = std::to_string(anPipe[1]);
        execl("/proc/self/exe", "test_editor_faults", kChildMode, strPath.c_str(), strFd.c_str(),
              nullptr);
        _exit(127);
    }
    close(anPipe[1]);
    pollfd report = {anPipe[0], POLLIN, 0};
    char cReport = 0;
    const bool bReported = poll(&report, 1, 60000) == 1 && read(anPipe[0], &cReport, 1) == 1;
    close(anPipe[0]);
    kill(pid, SIGKILL);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(bReported) << "the editor never reported the edit";
    ASSERT_EQ(cReport, '1')
        << "0: the editor did not start on the bank; 2: the grid does not show the new name";
    EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL);
    EXPECT_EQ(ReadFile(strPath), expected)
        << "the confirmed edit is in the file, nothing else changed";
}

namespace
{

// Save As of an open bank into a folder where the copy cannot be made: nothing at the target
// changes, the source stays as it was, the user is told the target and the reason, and the
// document keeps its name and its bank.
void ExpectFailedSaveAs(const std::string& strSource, const std::string& strFolder,
                        const char* pszReason)
{
    CTavrelDoc doc;
    ASSERT_EQ(doc.OpenDocumentFile(strSource.c_str()), 1);
    const Bytes source = ReadFile(strSource);
    const QStringList entriesBefore = tavrel::test::EntriesOf(strFolder);
    for (const char* pszTarget : {"existing.arr", "new.arr"})
    {
        SCOPED_TRACE(pszTarget);
        const std::string strTarget = strFolder + "/" + pszTarget;
        const Bytes targetBefore = ReadFile(strTarget);
        MessageCapture messages;
        EXPECT_EQ(doc.SaveDocument(strTarget.c_str()), 0);
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string& strMessage = messages.Messages().front();
        EXPECT_NE(strMessage.find(strTarget), std::string::npos) << strMessage;
        EXPECT_NE(strMessage.find(pszReason), std::string::npos) << strMessage;
        EXPECT_EQ(ReadFile(strTarget), targetBefore) << "the target is never left truncated";
        EXPECT_EQ(tavrel::test::EntriesOf(strFolder), entriesBefore)
            << "no temporary file is left behind";
        EXPECT_EQ(ReadFile(strSource), source);
        EXPECT_EQ(doc.GetPathName(), strSource);
    }
    // The bank is still open and in use.
    ASSERT_NE(doc.m_pArrangementFile, nullptr);
    EXPECT_EQ(doc.m_pArrangementFile->Load(1), 1);
    EXPECT_EQ(doc.m_pArrangementFile->Store(1), 1);
    EXPECT_EQ(ReadFile(strSource), source);
}

} // namespace

TEST_P(EditorFaultTest, SaveAsIntoFullFolder)
{
    const std::string strSource = NamedBank(Layout(), 64).WriteTo(m_dir, "bank.arr");
    const std::string strFolder = m_dir.Path("full");
    SmallFileSystem fs(strFolder, "64k");
    if (!fs.Available())
        GTEST_SKIP() << "needs a small file system of its own, which takes the right to mount "
                        "(root); here: "
                     << fs.Reason();
    ASSERT_TRUE(
        tavrel::test::WriteFile(strFolder + "/existing.arr", NamedBank(Layout(), 2).Build()));
    ASSERT_GT(SmallFileSystem::Fill(strFolder + "/filler"), 0u);
    ExpectFailedSaveAs(strSource, strFolder, std::strerror(ENOSPC));
}

TEST_P(EditorFaultTest, SaveAsIntoReadOnlyFolder)
{
    const std::string strSource = NamedBank(Layout(), 8).WriteTo(m_dir, "bank.arr");
    const std::string strFolder = m_dir.Path("read-only");
    if (geteuid() != 0)
    {
        // File modes bind an ordinary user.
        ASSERT_EQ(mkdir(strFolder.c_str(), 0755), 0);
        ASSERT_TRUE(
            tavrel::test::WriteFile(strFolder + "/existing.arr", NamedBank(Layout(), 2).Build()));
        ASSERT_EQ(chmod(strFolder.c_str(), 0555), 0);
        ExpectFailedSaveAs(strSource, strFolder, std::strerror(EACCES));
        return;
    }
    // Root ignores file modes: the folder's file system is made read-only instead.
    SmallFileSystem fs(strFolder, "1m");
    if (!fs.Available())
        GTEST_SKIP()
            << "as root, a read-only folder takes a file system of its own, which could not "
               "be mounted here: "
            << fs.Reason();
    ASSERT_TRUE(
        tavrel::test::WriteFile(strFolder + "/existing.arr", NamedBank(Layout(), 2).Build()));
    ASSERT_TRUE(fs.RemountReadOnly()) << fs.Reason();
    ExpectFailedSaveAs(strSource, strFolder, std::strerror(EROFS));
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kChildMode) == 0)
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return EditThenWait(argv[2], std::atoi(argv[3]));
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
