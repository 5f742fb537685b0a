// SPDX-License-Identifier: GPL-3.0-or-later
// Save As and "tavrel --print-to-pdf" against another user who plays with the target: a link
// flipped between the check and the write by a process of its own, a chain of links with
// another user's link in it, and (for the PDF) a full disk. The file the links lead to must
// never be written; a failure leaves the old target and no temporary file, and says why.

#include "app/editor/tavrel_doc.h"
#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "tests/app/app_test_support.h"
#include "tests/integrity/small_file_system.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

extern char** environ;

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::MessageCapture;
using tavrel::test::ReadFile;
using tavrel::test::SmallFileSystem;
using tavrel::test::TempDir;
using tavrel::test::WriteFile;

namespace
{

constexpr char kSaveAsMode[] = "--save-as";
// This test program, for the runs of it that a test watches.
std::string g_strProgram;

const Bytes kVictim = {'n', 'o', 't', ' ', 'y', 'o', 'u', 'r', 's'};

uid_t Nobody()
{
    const passwd* pNobody = getpwnam("nobody");
    return pNobody ? pNobody->pw_uid : 65534;
}

std::set<std::string> Names(const std::string& strFolder)
{
    std::set<std::string> names;
    if (DIR* pDir = opendir(strFolder.c_str()))
    {
        while (const dirent* pEntry = readdir(pDir))
        {
            const std::string strName = pEntry->d_name;
            if (strName != "." && strName != "..")
                names.insert(strName);
        }
        closedir(pDir);
    }
    return names;
}

// A folder everyone may write to, sticky, owned by root, as /tmp is; the test's folder is
// opened to other users so that "nobody" reaches it.
std::string SharedFolder(const TempDir& dir)
{
    chmod(dir.Root().c_str(), 0755);
    const std::string strShared = dir.Path("shared");
    mkdir(strShared.c_str(), 0777);
    chmod(strShared.c_str(), 01777);
    return strShared;
}

// A link made by "nobody" (given to nobody by root).
void PlantLink(const std::string& strTo, const std::string& strLink)
{
    ASSERT_EQ(symlink(strTo.c_str(), strLink.c_str()), 0) << strLink;
    ASSERT_EQ(lchown(strLink.c_str(), Nobody(), Nobody()), 0) << strLink;
}

// Another user's process that keeps turning strTarget (in the shared folder) from a plain file
// of its own into a link to strVictim and back, until it is killed.
class LinkFlipper
{
public:
    LinkFlipper(const std::string& strShared, const std::string& strName,
                const std::string& strVictim)
    {
        const std::string strTarget = strShared + "/" + strName;
        const std::string strLink = strShared + "/.flip-link";
        const std::string strFile = strShared + "/.flip-file";
        m_nPid = fork();
        if (m_nPid != 0)
        {
            // Started once the target exists.
            struct stat info = {};
            while (m_nPid > 0 && lstat(strTarget.c_str(), &info) != 0)
                usleep(1000);
            return;
        }
        if (setgid(Nobody()) != 0 || setuid(Nobody()) != 0)
            _exit(1);
        for (;;)
        {
            unlink(strLink.c_str());
            if (symlink(strVictim.c_str(), strLink.c_str()) == 0)
                rename(strLink.c_str(), strTarget.c_str());
            const int nFd = open(strFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (nFd >= 0)
            {
                close(nFd);
                rename(strFile.c_str(), strTarget.c_str());
            }
        }
    }
    ~LinkFlipper()
    {
        if (m_nPid > 0)
        {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, nullptr, 0);
        }
    }
    LinkFlipper(const LinkFlipper&) = delete;
    LinkFlipper& operator=(const LinkFlipper&) = delete;

    bool Running() const { return m_nPid > 0; }

    // A file that this user put at the target (a copy that was saved) cannot be replaced by
    // the other user in the sticky folder: it is removed, and the flipping goes on.
    static void TakeBack(const std::string& strTarget)
    {
        struct stat info = {};
        if (lstat(strTarget.c_str(), &info) == 0 && info.st_uid != Nobody())
            unlink(strTarget.c_str());
        while (lstat(strTarget.c_str(), &info) != 0)
            usleep(100);
    }

private:
    pid_t m_nPid = -1;
};

struct ProgramRun
{
    int nExit = -1; // -1: did not end
    std::string strError;
};

// Runs the program with pszArguments, its profile and runtime folder in dir, standard error
// kept; waits for its end (the wait only keeps a hang from stalling the tests).
ProgramRun RunTavrel(const TempDir& dir, const std::vector<std::string>& arguments)
{
    const std::string strHome = dir.Path("home");
    mkdir(strHome.c_str(), 0700);
    mkdir((strHome + "/runtime").c_str(), 0700);
    std::vector<std::string> environment;
    for (char** ppVariable = environ; *ppVariable != nullptr; ++ppVariable)
    {
        const std::string strVariable = *ppVariable;
        if (strVariable.rfind("HOME=", 0) != 0 && strVariable.rfind("XDG_", 0) != 0 &&
            strVariable.rfind("QT_QPA_PLATFORM=", 0) != 0)
            environment.push_back(strVariable);
    }
    environment.push_back("HOME=" + strHome);
    environment.push_back("XDG_CONFIG_HOME=" + strHome + "/config");
    environment.push_back("XDG_RUNTIME_DIR=" + strHome + "/runtime");
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& strVariable : environment)
        envp.push_back(strVariable.data());
    envp.push_back(nullptr);
    std::vector<std::string> all{TAVREL_EXECUTABLE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& strArgument : all)
        argv.push_back(strArgument.data());
    argv.push_back(nullptr);

    const std::string strErrorPath = strHome + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, strErrorPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t nPid = 0;
    ProgramRun run;
    const int nSpawned = posix_spawn(&nPid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (nSpawned != 0)
        return run;
    int nStatus = 0;
    for (int nWaited = 0; waitpid(nPid, &nStatus, WNOHANG) == 0; nWaited += 10)
    {
        if (nWaited >= 120000)
        {
            kill(nPid, SIGKILL);
            waitpid(nPid, &nStatus, 0);
            return run;
        }
        usleep(10000);
    }
    const Bytes error = ReadFile(strErrorPath);
    run.strError.assign(error.begin(), error.end());
    run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128;
    return run;
}

bool IsPdf(const Bytes& bytes)
{
    return bytes.size() > 5 && std::memcmp(bytes.data(), "%PDF-", 5) == 0;
}

// Save As onto strTarget with a fresh document on strBank; after a successful save one record is
// renamed, as the user's next edit would be, in the file the document holds then.
int SaveAsThenEdit(const std::string& strBank, const std::string& strTarget,
                   std::vector<std::string>& messages)
{
    MessageCapture capture;
    CTavrelDoc doc;
    if (!doc.OpenDocumentFile(strBank.c_str()))
        return -1;
    const int nSaved = doc.SaveDocument(strTarget.c_str());
    CArrangementFile* pBank = doc.m_pArrangementFile;
    if (pBank != nullptr && pBank->Load(0))
    {
        pBank->GetRecord()->SetName("Edited");
        pBank->Store(0);
    }
    messages = capture.Messages();
    return nSaved;
}

TEST(ReplaceTargets, SaveAsNeverWritesThroughAFlippedLink)
{
    TempDir dir;
    const std::string strBank = BankBuilder(164).AddRecord("One").WriteTo(dir, "bank.arr");
    // Another bank of the user's: should the copy or the bank opened on it after the save be
    // this one, the edit that follows would land in it.
    const std::string strVictim = BankBuilder(164).AddRecord("Mine").WriteTo(dir, "victim.arr");
    const Bytes victim = ReadFile(strVictim);
    const std::string strShared = SharedFolder(dir);
    LinkFlipper flipper(strShared, "target.arr", strVictim);
    ASSERT_TRUE(flipper.Running());
    int nSaved = 0;
    int nRefused = 0;
    for (int i = 0; i < 300; ++i)
    {
        std::vector<std::string> messages;
        const int nResult = SaveAsThenEdit(strBank, strShared + "/target.arr", messages);
        ASSERT_NE(nResult, -1);
        (nResult ? nSaved : nRefused) += 1;
        if (!nResult)
        {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find("target.arr"), std::string::npos) << messages[0];
        }
        ASSERT_EQ(ReadFile(strVictim), victim) << "written through the link, round " << i;
        LinkFlipper::TakeBack(strShared + "/target.arr");
    }
    RecordProperty("saved", nSaved);
    RecordProperty("refused", nRefused);
    EXPECT_EQ(Names(strShared).count("target.arr"), 1u);
}

TEST(ReplaceTargets, PrintToPdfNeverWritesThroughAFlippedLink)
{
    TempDir dir;
    const std::string strBank = BankBuilder(164).AddRecord("One").WriteTo(dir, "bank.arr");
    const std::string strVictim = dir.Path("victim.pdf");
    WriteFile(strVictim, kVictim);
    const std::string strShared = SharedFolder(dir);
    LinkFlipper flipper(strShared, "out.pdf", strVictim);
    ASSERT_TRUE(flipper.Running());
    for (int i = 0; i < 25; ++i)
    {
        const ProgramRun run = RunTavrel(dir, {"--print-to-pdf", strShared + "/out.pdf", strBank});
        ASSERT_NE(run.nExit, -1) << "the program did not end";
        if (run.nExit != 0)
        {
            EXPECT_NE(run.strError.find("out.pdf"), std::string::npos) << run.strError;
        }
        ASSERT_EQ(ReadFile(strVictim), kVictim) << "written through the link, round " << i;
        LinkFlipper::TakeBack(strShared + "/out.pdf");
    }
}

// The chains: the user's own link to a file of the user's, and the user's own link to another
// user's link in the shared folder.
struct ChainCase
{
    const char* pszName;
    bool bThroughPlanted;
};

class ChainTest : public ::testing::TestWithParam<ChainCase>
{
protected:
    void SetUp() override
    {
        m_strBank = BankBuilder(164).AddRecord("One").WriteTo(m_dir, "bank.arr");
        m_strFile = m_dir.Path("file.out");
        WriteFile(m_strFile, kVictim);
        const std::string strShared = SharedFolder(m_dir);
        std::string strNext = m_strFile;
        if (GetParam().bThroughPlanted)
        {
            strNext = strShared + "/planted";
            PlantLink(m_strFile, strNext);
        }
        else
        {
            ASSERT_EQ(symlink(m_strFile.c_str(), (strShared + "/own").c_str()), 0);
            strNext = strShared + "/own";
        }
        m_strTarget = m_dir.Path("mine.out");
        ASSERT_EQ(symlink(strNext.c_str(), m_strTarget.c_str()), 0);
        m_before = Names(m_dir.Root());
    }

    void ExpectOutcome(bool bWritten, const std::string& strMessage)
    {
        struct stat info = {};
        ASSERT_EQ(lstat(m_strTarget.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        EXPECT_EQ(Names(m_dir.Root()), m_before);
        if (bWritten)
        {
            EXPECT_NE(ReadFile(m_strFile), kVictim);
            return;
        }
        EXPECT_EQ(ReadFile(m_strFile), kVictim);
        EXPECT_NE(strMessage.find("planted is a symbolic link that another user made"),
                  std::string::npos)
            << strMessage;
    }

    TempDir m_dir;
    std::string m_strBank;
    std::string m_strFile;
    std::string m_strTarget;
    std::set<std::string> m_before;
};

TEST_P(ChainTest, SaveAs)
{
    std::vector<std::string> messages;
    const int nSaved = SaveAsThenEdit(m_strBank, m_strTarget, messages);
    EXPECT_EQ(nSaved, GetParam().bThroughPlanted ? 0 : 1);
    ExpectOutcome(nSaved == 1, messages.empty() ? "" : messages.front());
    if (nSaved == 1)
    {
        EXPECT_EQ(ReadFile(m_strFile).size(), ReadFile(m_strBank).size());
    }
}

TEST_P(ChainTest, PrintToPdf)
{
    const ProgramRun run = RunTavrel(m_dir, {"--print-to-pdf", m_strTarget, m_strBank});
    ASSERT_NE(run.nExit, -1) << "the program did not end";
    EXPECT_EQ(run.nExit, GetParam().bThroughPlanted ? 1 : 0) << run.strError;
    m_before.insert("home");
    ExpectOutcome(run.nExit == 0, run.strError);
    if (run.nExit == 0)
    {
        EXPECT_TRUE(IsPdf(ReadFile(m_strFile)));
    }
}

INSTANTIATE_TEST_SUITE_P(Links, ChainTest,
                         ::testing::Values(ChainCase{"OwnLinks", false},
                                           ChainCase{"ThroughAnotherUsersLink", true}),
                         [](const auto& test) { return std::string(test.param.pszName); });

TEST(ReplaceTargets, PrintToPdfOnAFullDiskKeepsTheOldFile)
{
    TempDir dir;
    const std::string strBank = BankBuilder(164).AddRecord("One").WriteTo(dir, "bank.arr");
    SmallFileSystem small(dir.Path("small"), "256k");
    if (!small.Available())
        GTEST_SKIP() << small.Reason();
    const std::string strPdf = dir.Path("small/grid.pdf");
    // First a PDF that fits, then the disk full.
    ProgramRun run = RunTavrel(dir, {"--print-to-pdf", strPdf, strBank});
    ASSERT_EQ(run.nExit, 0) << run.strError;
    const Bytes old = ReadFile(strPdf);
    ASSERT_TRUE(IsPdf(old));
    SmallFileSystem::Fill(dir.Path("small/filler"));
    const std::set<std::string> before = Names(dir.Path("small"));

    run = RunTavrel(dir, {"--print-to-pdf", strPdf, strBank});
    ASSERT_NE(run.nExit, -1) << "the program did not end";
    EXPECT_NE(run.nExit, 0);
    EXPECT_NE(run.strError.find("tavrel: "), std::string::npos) << run.strError;
    EXPECT_NE(run.strError.find(strPdf), std::string::npos) << run.strError;
    EXPECT_NE(run.strError.find(std::strerror(ENOSPC)), std::string::npos) << run.strError;
    EXPECT_EQ(ReadFile(strPdf), old);
    EXPECT_EQ(Names(dir.Path("small")), before); // no temporary file is left
}

// The system calls of strCommand that write files, as strace reports them.
std::string TraceWrites(const TempDir& dir, const std::string& strCommand)
{
    const std::string strTrace = dir.Path("trace");
    const std::string strLine = "strace -f -qq -o '" + strTrace +
                                "' -e trace=fsync,fdatasync,rename,renameat,renameat2 " +
                                strCommand + " >/dev/null 2>&1";
    if (std::system(strLine.c_str()) != 0)
        return {};
    const Bytes trace = ReadFile(strTrace);
    return std::string(trace.begin(), trace.end());
}

// The rename of a temporary file over strName with the file synced before it and its folder
// after it: "fsync(T)", "renameat(F, ".strName...", F, "strName")", "fsync(F)".
::testing::AssertionResult SyncedAroundRename(const std::string& strTrace,
                                              const std::string& strName)
{
    const std::size_t nRename = strTrace.find("\"." + strName);
    if (nRename == std::string::npos)
        return ::testing::AssertionFailure() << "no rename of a temporary file:\n" << strTrace;
    const std::size_t nCall = strTrace.rfind("rename", nRename);
    const std::size_t nOpen = strTrace.find('(', nCall);
    const std::string strFolder = strTrace.substr(nOpen + 1, strTrace.find(',', nOpen) - nOpen - 1);
    const std::size_t nBefore = strTrace.rfind("fsync(", nCall);
    const std::size_t nAfter = strTrace.find("fsync(" + strFolder + ")", nRename);
    if (nBefore == std::string::npos || nAfter == std::string::npos)
        return ::testing::AssertionFailure() << "not synced around the rename:\n" << strTrace;
    return ::testing::AssertionSuccess();
}

TEST(ReplaceTargets, TheFileIsSyncedBeforeItsRenameAndTheFolderAfter)
{
    if (std::system("command -v strace >/dev/null") != 0)
        GTEST_SKIP() << "strace (package strace) not installed";
    TempDir dir;
    const std::string strBank = BankBuilder(164).AddRecord("One").WriteTo(dir, "bank.arr");
    WriteFile(dir.Path("old.arr"), kVictim);
    std::string strTrace = TraceWrites(dir, "'" + g_strProgram + "' " + kSaveAsMode + " '" +
                                                strBank + "' '" + dir.Path("old.arr") + "'");
    if (strTrace.empty())
        GTEST_SKIP() << "strace cannot trace here";
    EXPECT_TRUE(SyncedAroundRename(strTrace, "old.arr")) << "Save As";
    EXPECT_EQ(ReadFile(dir.Path("old.arr")).size(), ReadFile(strBank).size());

    const std::string strHome = dir.Path("home");
    mkdir(strHome.c_str(), 0700);
    mkdir((strHome + "/runtime").c_str(), 0700);
    strTrace = TraceWrites(dir, "env HOME='" + strHome + "' XDG_CONFIG_HOME='" + strHome +
                                    "/config' XDG_RUNTIME_DIR='" + strHome +
                                    "/runtime' QT_QPA_PLATFORM=offscreen '" TAVREL_EXECUTABLE
                                    "' --print-to-pdf '" +
                                    dir.Path("grid.pdf") + "' '" + strBank + "'");
    EXPECT_TRUE(SyncedAroundRename(strTrace, "grid.pdf")) << "--print-to-pdf";
    EXPECT_TRUE(IsPdf(ReadFile(dir.Path("grid.pdf"))));
}

} // namespace

int main(int nArgc, char** apArgv)
{
    QCoreApplication application(nArgc, apArgv);
    // This program started as "--save-as FROM TO": one Save As, for a test to watch from
    // outside; its status says whether it saved.
    if (nArgc == 4 && std::strcmp(apArgv[1], kSaveAsMode) == 0)
    {
        std::vector<std::string> messages;
        return SaveAsThenEdit(apArgv[2], apArgv[3], messages) == 1 ? 0 : 1;
    }
    g_strProgram =
        apArgv[0][0] == '/' ? apArgv[0] : QCoreApplication::applicationFilePath().toStdString();
    ::testing::InitGoogleTest(&nArgc, apArgv);
    return RUN_ALL_TESTS();
}
