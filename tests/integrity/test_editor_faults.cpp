// SPDX-License-Identifier: GPL-3.0-or-later
// Faults around the editor: its process killed right after an edit was confirmed; Save As
// into a folder that is full or read-only; another process changing, replacing or removing
// the open bank while an edit runs or while the editor waits. A confirmed edit is in the file
// or the user is asked or told; nothing is ever written to a file that was replaced; a failed
// copy leaves the target as it was and the source untouched, and the user is told why.

#include "app/editor/arrangement_dlg.h"
#include "app/editor/bank_watcher.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "app/shell/command_line.h"
#include "app/shell/main_frame.h"
#include "app/shell/tavrel_app.h"
#include "model/arrangement_file.h"
#include "res/dialog_templates.h"
#include "tests/app/app_test_support.h"
#include "tests/integrity/small_file_system.h"
#include "tests/support/bank_builder.h"
#include "tests/support/layout_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::kBothLayouts;
using tavrel::test::LayoutName;
using tavrel::test::LayoutTest;
using tavrel::test::MessageCapture;
using tavrel::test::NamedBank;
using tavrel::test::QuestionCapture;
using tavrel::test::ReadFile;
using tavrel::test::SmallFileSystem;
using tavrel::test::TempDir;

namespace
{

constexpr char kChildMode[] = "--edit-then-wait";
constexpr char kOutsideMode[] = "--outside";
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
        tavrel::test::OnNextModal<CArrangementDlg>([](CArrangementDlg* pDialog) {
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

// Another program's change to a bank, made by a process of its own: "inplace" writes strName
// into the name field at nAt of the bank itself; "replace" writes a copy holding that name
// beside it and renames it over the bank; "remove" deletes the bank.
int ChangeFromOutside(const std::string& strMode, const std::string& strPath, long nAt,
                      const std::string& strName, int nWidth)
{
    if (strMode == "remove")
        return unlink(strPath.c_str()) == 0 ? 0 : 1;
    Bytes bytes = ReadFile(strPath);
    if (nAt < 0 || static_cast<std::size_t>(nAt + nWidth) > bytes.size())
        return 1;
    for (int i = 0; i < nWidth; ++i)
        bytes[static_cast<std::size_t>(nAt + i)] =
            static_cast<std::size_t>(i) < strName.size()
                ? static_cast<unsigned char>(strName[static_cast<std::size_t>(i)])
                : 0;
    if (strMode == "inplace")
    {
        const int nFd = open(strPath.c_str(), O_WRONLY);
        const auto nSize = static_cast<ssize_t>(nWidth);
        const bool bWritten = nFd >= 0 && pwrite(nFd, bytes.data() + nAt,
                                                 static_cast<std::size_t>(nWidth), nAt) == nSize;
        return nFd >= 0 && close(nFd) == 0 && bWritten ? 0 : 1;
    }
    const std::string strNew = strPath + ".new";
    return tavrel::test::WriteFile(strNew, bytes) && rename(strNew.c_str(), strPath.c_str()) == 0
               ? 0
               : 1;
}

// Runs ChangeFromOutside in a process of its own and waits for it. true when it succeeded.
bool OutsideChange(const std::string& strMode, const std::string& strPath, long nAt = 0,
                   const std::string& strName = std::string(), int nWidth = 0)
{
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        const std::string strAt = std::to_string(nAt);
        const std::string strWidth = std::to_string(nWidth);
        execl("/proc/self/exe", "test_editor_faults", kOutsideMode, strMode.c_str(),
              strPath.c_str(), strAt.c_str(), strName.c_str(), strWidth.c_str(), nullptr);
        _exit(127);
    }
    int nStatus = 0;
    return waitpid(pid, &nStatus, 0) == pid && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

// The name stored in record nRecord of a bank built by builder, NULs dropped.
std::string NameIn(const Bytes& bank, const BankBuilder& builder, int nRecord)
{
    const auto nAt = static_cast<std::size_t>(builder.RecordOffset(nRecord));
    std::string strName;
    for (std::size_t i = 0;
         i < static_cast<std::size_t>(builder.NameWidth()) && nAt + i < bank.size(); ++i)
    {
        if (bank[nAt + i] == 0)
            break;
        strName += static_cast<char>(bank[nAt + i]);
    }
    return strName;
}

// A shown view on a document that has a bank open.
struct Editor
{
    explicit Editor(const std::string& strBank)
    {
        doc.OpenDocumentFile(strBank.c_str());
        view.resize(800, 240);
        view.show();
    }
    CTavrelDoc doc;
    CTavrelView view{&doc};
};

// One click on cell nCell: while "Arrangement properties" is open, strTyped goes into the
// name and during() runs; then OK. false when the dialog never came.
bool EditWith(CTavrelView& view, int nCell, const QString& strTyped,
              const std::function<void()>& during)
{
    bool bShown = false;
    tavrel::test::OnNextModal<CArrangementDlg>([&](CArrangementDlg* pDialog) {
        bShown = true;
        auto* pEdit = qobject_cast<QLineEdit*>(pDialog->Control(tavrel::res::kNameEdit));
        if (pEdit == nullptr)
            return;
        pEdit->setText(strTyped);
        during();
        QTest::mouseClick(pDialog->Control(tavrel::res::kIdOk), Qt::LeftButton);
    });
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.GetCellRect(nCell).ToQRect().center());
    return bShown;
}

class EditorFaultTest : public LayoutTest
{
};

INSTANTIATE_TEST_SUITE_P(Layouts, EditorFaultTest, kBothLayouts, LayoutName);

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

TEST_P(EditorFaultTest, OtherProcessChangesBankWhileDialogIsOpen)
{
    constexpr int kCell = 5;
    struct Case
    {
        const char* pszName;
        const char* pszOutside; // the other process's change while the dialog is open
        int nAnswer;            // to the question which version to keep: 0 mine, 1 the file's
        const char* pszStored;  // the edited record's name in the file at the path afterwards
        bool bAsked;
        bool bTold;
    };
    const Case aCases[] = {
        {"nobody else", "none", 0, "Mine", false, false},
        {"record changed in place, keep mine", "inplace", 0, "Mine", true, false},
        {"record changed in place, keep the file's", "inplace", 1, "Theirs", true, false},
        {"bank replaced, record untouched", "replace-other", 0, "Mine", false, true},
        {"bank replaced, record changed, keep mine", "replace", 0, "Mine", true, false},
        {"bank replaced, record changed, keep the file's", "replace", 1, "Theirs", true, false},
        {"bank removed", "remove", 0, "", false, true},
    };
    for (const Case& test : aCases)
    {
        SCOPED_TRACE(test.pszName);
        const BankBuilder builder = NamedBank(Layout(), 8);
        const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
        // A second name for the file the editor opens: whatever replaces the path, this shows
        // what was written into the file that was opened.
        const std::string strHeld = m_dir.Path("held.arr");
        unlink(strHeld.c_str());
        ASSERT_EQ(link(strPath.c_str(), strHeld.c_str()), 0);
        const Bytes original = ReadFile(strPath);
        const std::string strOutside = test.pszOutside;
        const bool bReplaced = strOutside.starts_with("replace") || strOutside == "remove";

        MessageCapture messages;
        QuestionCapture questions(test.nAnswer);
        Editor editor(strPath);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor.view));
        bool bChanged = true;
        const bool bShown = EditWith(editor.view, kCell, QStringLiteral("Mine"), [&] {
            if (strOutside == "replace-other")
                bChanged = OutsideChange("replace", strPath, builder.RecordOffset(0), "Outside",
                                         builder.NameWidth());
            else if (strOutside != "none")
                bChanged = OutsideChange(strOutside, strPath, builder.RecordOffset(kCell), "Theirs",
                                         builder.NameWidth());
        });
        ASSERT_TRUE(bShown);
        ASSERT_TRUE(bChanged);

        const Bytes now = ReadFile(strPath);
        EXPECT_EQ(NameIn(now, builder, kCell), test.pszStored);
        EXPECT_EQ(questions.Questions().size(), test.bAsked ? 1u : 0u);
        EXPECT_EQ(messages.Messages().size(), test.bTold ? 1u : 0u);
        if (test.bTold && !messages.Messages().empty())
        {
            EXPECT_NE(messages.Messages().front().find(strPath), std::string::npos)
                << messages.Messages().front();
        }
        if (bReplaced)
        {
            EXPECT_EQ(ReadFile(strHeld), original)
                << "nothing is written to the file that was replaced";
        }
        if (strOutside == "replace-other")
        {
            EXPECT_EQ(NameIn(now, builder, 0), "Outside") << "the other program's change is kept";
        }
        // The grid shows what the file holds.
        if (strOutside == "remove")
        {
            EXPECT_EQ(editor.doc.m_pArrangementFile, nullptr);
            EXPECT_EQ(editor.doc.m_nNameCount, 0);
        }
        else
        {
            EXPECT_EQ(editor.doc.m_strNames[kCell], test.pszStored);
            EXPECT_EQ(editor.doc.m_strNames[0], NameIn(now, builder, 0));
        }
        // Everything but the name field of the edited record is as the other program left it.
        if (!now.empty())
        {
            Bytes expected = now;
            const auto nAt = static_cast<std::size_t>(builder.RecordOffset(kCell));
            std::copy(original.begin() + static_cast<std::ptrdiff_t>(nAt),
                      original.begin() + static_cast<std::ptrdiff_t>(nAt) + builder.NameWidth(),
                      expected.begin() + static_cast<std::ptrdiff_t>(nAt));
            Bytes unchanged = original;
            if (strOutside == "replace-other")
                std::copy(now.begin() + builder.RecordOffset(0),
                          now.begin() + builder.RecordOffset(0) + builder.NameWidth(),
                          unchanged.begin() + builder.RecordOffset(0));
            EXPECT_EQ(expected, unchanged);
        }
        unlink(strPath.c_str());
    }
}

TEST_P(EditorFaultTest, GridFollowsOtherProcessChangingTheBank)
{
    const BankBuilder builder = NamedBank(Layout(), 8);
    const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
    const long nName2 = static_cast<long>(builder.RecordOffset(2));
    MessageCapture messages;
    Editor editor(strPath);
    BankWatcher watcher(&editor.doc);
    CTavrelDoc& doc = editor.doc;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor.view));

    // Written in place, then replaced by a rename: the names follow both.
    ASSERT_TRUE(OutsideChange("inplace", strPath, nName2, "In Place", builder.NameWidth()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.m_strNames[2] == "In Place"; }, 10000));
    ASSERT_TRUE(OutsideChange("replace", strPath, nName2, "Replaced", builder.NameWidth()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.m_strNames[2] == "Replaced"; }, 10000));
    ASSERT_TRUE(OutsideChange("replace", strPath, nName2, "Again", builder.NameWidth()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.m_strNames[2] == "Again"; }, 10000))
        << "the path is watched afresh after a replace";
    EXPECT_TRUE(doc.IsOpenBank(strPath));

    // While a dialog holds the bank's record, the bank is not opened again; once it has ended,
    // it is.
    bool bKeptDuringDialog = false;
    const bool bShown = EditWith(editor.view, 4, QStringLiteral("Rec4"), [&] {
        CArrangementFile* pBank = doc.m_pArrangementFile;
        const bool bChanged =
            OutsideChange("replace", strPath, nName2, "Later", builder.NameWidth());
        QTest::qWait(600);
        bKeptDuringDialog =
            bChanged && doc.m_pArrangementFile == pBank && doc.m_strNames[2] == "Again";
    });
    ASSERT_TRUE(bShown);
    EXPECT_TRUE(bKeptDuringDialog);
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.m_strNames[2] == "Later"; }, 10000));
    EXPECT_EQ(NameIn(ReadFile(strPath), builder, 4), "Rec4");
    EXPECT_TRUE(messages.Messages().size() <= 1u); // the edit into the replaced bank is told

    // Removed: told once, and nothing can be edited.
    const std::size_t nToldBefore = messages.Messages().size();
    ASSERT_TRUE(OutsideChange("remove", strPath));
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.m_pArrangementFile == nullptr; }, 10000));
    ASSERT_TRUE(tavrel::test::WriteFile(m_dir.Path("other.arr"), builder.Build()));
    QTest::qWait(400);
    ASSERT_EQ(messages.Messages().size(), nToldBefore + 1);
    EXPECT_NE(messages.Messages().back().find(strPath), std::string::npos);
    EXPECT_EQ(doc.m_nNameCount, 0);

    // Back again: opened again.
    ASSERT_TRUE(tavrel::test::WriteFile(strPath + ".new", builder.Build()));
    ASSERT_EQ(rename((strPath + ".new").c_str(), strPath.c_str()), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.m_nNameCount == 8; }, 10000));
    EXPECT_EQ(messages.Messages().size(), nToldBefore + 1);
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
    if (argc == 7 && std::strcmp(argv[1], kOutsideMode) == 0)
        return ChangeFromOutside(argv[2], argv[3], std::atol(argv[4]), argv[5], std::atoi(argv[6]));
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
