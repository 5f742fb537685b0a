// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/file_replace.h"

#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

using tavrel::test::Bytes;
using tavrel::test::ReadFile;
using tavrel::test::TempDir;
using tavrel::test::WriteFile;

namespace
{

// Exercises CFileReplacer on real files in temporary folders. The table test runs one path after
// another through Begin, a write to Fd and Commit, then checks where the new bytes landed and
// which names exist. Later tests keep a replacer open while folders change under it, or call
// CopyIdentityFrom between Begin and Commit and compare owner, mode, ACL and extended attributes.
// Several set-ups give files or links to the user nobody, so the process needs the right to change
// owners, as root has. Two tests fork a child that becomes nobody and reports through its exit
// code.
const Bytes kOld = {'o', 'l', 'd'};
const Bytes kNew = {'n', 'e', 'w', '!'};

// The names under strFolder, those in its subfolders as "sub/name" (links not followed).
std::set<std::string> Names(const std::string& strFolder, const std::string& strPrefix = "")
{
    // A folder is listed under its own name as well as through its contents, so "a" and
    // "a/bank.arr" both appear. A folder that cannot be opened gives an empty set, the same answer
    // as an empty folder.
    std::set<std::string> names;
    DIR* pDir = opendir(strFolder.c_str());
    if (pDir == nullptr)
        return names;
    while (const dirent* pEntry = readdir(pDir))
    {
        const std::string strName = pEntry->d_name;
        if (strName == "." || strName == "..")
            continue;
        names.insert(strPrefix + strName);
        // lstat looks at the link itself, so a link to a folder is recorded as a name but not
        // entered. With stat, files behind such a link would be listed twice, and a link to a
        // parent folder would make the recursion run in circles.
        struct stat info = {};
        if (lstat((strFolder + "/" + strName).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            names.merge(Names(strFolder + "/" + strName, strPrefix + strName + "/"));
    }
    closedir(pDir);
    return names;
}

std::string LinkText(const std::string& strPath)
{
    // readlink writes no terminator, so the string is built from the returned length. A path that
    // is not a link, or does not exist, makes readlink return -1 and gives an empty string.
    char szTarget[PATH_MAX] = {};
    const ssize_t nLength = readlink(strPath.c_str(), szTarget, sizeof szTarget - 1);
    return nLength < 0 ? std::string() : std::string(szTarget, static_cast<std::size_t>(nLength));
}

// Gives the id used for "another user" in the tests; callers pass it as group id too. The fixed
// number serves when the system has no passwd entry called nobody.
uid_t NobodyUid()
{
    const passwd* pNobody = getpwnam("nobody");
    return pNobody ? pNobody->pw_uid : 65534;
}

// A folder everyone may write to, sticky, as /tmp is, holding a link that another user made.
std::string PlantLink(const TempDir& dir, const std::string& strName, const std::string& strTo)
{
    // The shared folder lies inside the case's own temporary folder, so it and the link also
    // appear in what Names lists.
    const std::string strShared = dir.Path("shared");
    mkdir(strShared.c_str(), 0777);
    // The mode given to mkdir is cut down by the umask, for example 0777 to 0755 under 022. chmod
    // is not, so it sets the write bits for everyone together with the sticky bit.
    chmod(strShared.c_str(), 01777);
    const std::string strLink = strShared + "/" + strName;
    // lchown changes the owner of the link itself, where chown would follow it and change the
    // target. The failure is recorded without ending the function, so the path is still returned
    // and the case goes on.
    if (symlink(strTo.c_str(), strLink.c_str()) != 0 ||
        lchown(strLink.c_str(), NobodyUid(), NobodyUid()) != 0)
        ADD_FAILURE() << "cannot plant " << strLink;
    return strLink;
}

// Returns 1 when one write call took the whole buffer and 0 on an error or a short write. It does
// not retry, which suits the few bytes these tests send.
int WriteAll(int nFd, const Bytes& bytes)
{
    return write(nFd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// One row of the table: how to lay out the files, what Begin must answer, and what the folder must
// look like afterwards. The rows are filled by position, so a change in the order of the fields
// must be carried through every row.
struct ReplaceCase
{
    const char* pszName;
    ReplaceLinks eLinks;
    // Makes the files of the case; gives the path to replace.
    std::function<std::string(const TempDir&)> setUp;
    // Chooses the branch of the test: true means Begin must return 1 and the write and Commit
    // follow; false means Begin must fail with nError and nothing is written.
    bool bBegins;
    int nError;               // when it does not
    const char* pszWhereNew;  // the file that holds the new bytes after Commit ("" = target)
    const char* pszUntouched; // a file that must keep kOld whatever happens ("" = none)
};

// Serves directly as the setUp of some rows and as a building block in others, which make links to
// the file it writes.
std::string Plain(const TempDir& dir)
{
    WriteFile(dir.Path("bank.arr"), kOld);
    return dir.Path("bank.arr");
}

// Paths are relative to the case's temporary folder, and each row starts in a new one. The rows
// with kRefuse show that this setting concerns the last part of the path: a link there gives
// ELOOP, while the user's own folder link on the way is accepted.
const ReplaceCase kCases[] = {
    {"new file", ReplaceLinks::kFollowSafe, [](const TempDir& dir) { return dir.Path("new.arr"); },
     true, 0, "new.arr", ""},
    {"replace", ReplaceLinks::kFollowSafe, Plain, true, 0, "bank.arr", ""},
    {"replace, links refused", ReplaceLinks::kRefuse, Plain, true, 0, "bank.arr", ""},
    {"own link kept, its file replaced", ReplaceLinks::kFollowSafe,
     [](const TempDir& dir) {
         Plain(dir);
         symlink("bank.arr", dir.Path("link.arr").c_str());
         return dir.Path("link.arr");
     },
     true, 0, "bank.arr", ""},
    {"chain of own links across folders", ReplaceLinks::kFollowSafe,
     [](const TempDir& dir) {
         mkdir(dir.Path("a").c_str(), 0755);
         mkdir(dir.Path("b").c_str(), 0755);
         WriteFile(dir.Path("b/bank.arr"), kOld);
         // A relative link is resolved from the folder that holds it, so this one means
         // a/../b/bank.arr. The next link is absolute, so the chain crosses both kinds: first.arr,
         // then a/second.arr, then b/bank.arr.
         symlink("../b/bank.arr", dir.Path("a/second.arr").c_str());
         symlink((dir.Root() + "/a/second.arr").c_str(), dir.Path("first.arr").c_str());
         return dir.Path("first.arr");
     },
     true, 0, "b/bank.arr", ""},
    {"own dangling link: its file is made", ReplaceLinks::kFollowSafe,
     [](const TempDir& dir) {
         // The target does not exist yet. After Commit both link.arr and made.arr must be there,
         // which shows that the link was not itself replaced by the new file.
         symlink("made.arr", dir.Path("link.arr").c_str());
         return dir.Path("link.arr");
     },
     true, 0, "made.arr", ""},
    {"link refused when links are", ReplaceLinks::kRefuse,
     [](const TempDir& dir) {
         Plain(dir);
         symlink("bank.arr", dir.Path("link.arr").c_str());
         return dir.Path("link.arr");
     },
     false, ELOOP, "", "bank.arr"},
    {"planted link", ReplaceLinks::kFollowSafe,
     [](const TempDir& dir) { return PlantLink(dir, "bank.arr", Plain(dir)); }, false, EACCES, "",
     "bank.arr"},
    {"own link to a planted link", ReplaceLinks::kFollowSafe,
     [](const TempDir& dir) {
         const std::string strPlanted = PlantLink(dir, "evil.arr", Plain(dir));
         // The first link belongs to the user and would be accepted alone. The refusal must come
         // from the second, so ownership has to be checked at each step of the chain and not just
         // at its start.
         symlink(strPlanted.c_str(), dir.Path("mine.arr").c_str());
         return dir.Path("mine.arr");
     },
     false, EACCES, "", "bank.arr"},
    {"own folder link on the way", ReplaceLinks::kRefuse,
     [](const TempDir& dir) {
         mkdir(dir.Path("real").c_str(), 0755);
         WriteFile(dir.Path("real/bank.arr"), kOld);
         symlink("real", dir.Path("folder").c_str());
         return dir.Path("folder/bank.arr");
     },
     true, 0, "real/bank.arr", ""},
    {"planted folder link on the way", ReplaceLinks::kRefuse,
     [](const TempDir& dir) {
         mkdir(dir.Path("real").c_str(), 0755);
         WriteFile(dir.Path("real/bank.arr"), kOld);
         // The last part, bank.arr, is an ordinary file; the foreign link is the folder before it.
         // The expected error is therefore EACCES and not the ELOOP of a refused last link.
         return PlantLink(dir, "folder", dir.Path("real")) + "/bank.arr";
     },
     false, EACCES, "", "real/bank.arr"},
    {"own link through a planted folder link", ReplaceLinks::kFollowSafe,
     [](const TempDir& dir) {
         mkdir(dir.Path("real").c_str(), 0755);
         WriteFile(dir.Path("real/bank.arr"), kOld);
         // "../real" is read from inside the shared folder, so it leads to the folder real beside
         // it. Here the planted link is met only while resolving the text of mine.arr, not in the
         // path given to Begin.
         const std::string strPlanted = PlantLink(dir, "folder", "../real");
         symlink((strPlanted + "/bank.arr").c_str(), dir.Path("mine.arr").c_str());
         return dir.Path("mine.arr");
     },
     false, EACCES, "", "real/bank.arr"},
    {"link loop", ReplaceLinks::kFollowSafe,
     [](const TempDir& dir) {
         // Each link names the other, so following them has no end and Begin must give up with
         // ELOOP.
         symlink("b.arr", dir.Path("a.arr").c_str());
         symlink("a.arr", dir.Path("b.arr").c_str());
         return dir.Path("a.arr");
     },
     false, ELOOP, "", ""},
    {"name of NAME_MAX bytes", ReplaceLinks::kFollowSafe,
     [](const TempDir& dir) {
         // With NAME_MAX at 255, 251 letters and the four of ".arr" fill the limit exactly. A
         // temporary name formed by adding anything to the target's name would be too long for the
         // folder.
         const std::string strPath = dir.Path(std::string(NAME_MAX - 4, 'n') + ".arr");
         WriteFile(strPath, kOld);
         return strPath;
     },
     true, 0, "", ""},
    {"long name of multi-byte characters", ReplaceLinks::kFollowSafe,
     [](const TempDir& dir) {
         std::string strName;
         // Each character takes two bytes, so with NAME_MAX at 255 the loop stops at 250 bytes and
         // the full name has 254. Unlike the row before, no file is made, so this covers a new
         // file.
         while (strName.size() + 2 <= NAME_MAX - 4)
             strName += "\xc3\xa9";
         return dir.Path(strName + ".arr");
     },
     true, 0, "", ""},
    {"named pipe", ReplaceLinks::kFollowSafe,
     [](const TempDir& dir) {
         // A plain open of a pipe for reading waits until a writer comes, so a Begin that opened
         // it that way would hang the test instead of returning EINVAL.
         mkfifo(dir.Path("pipe.arr").c_str(), 0644);
         return dir.Path("pipe.arr");
     },
     false, EINVAL, "", ""},
    {"link to a named pipe", ReplaceLinks::kFollowSafe,
     [](const TempDir& dir) {
         mkfifo(dir.Path("pipe.arr").c_str(), 0644);
         symlink("pipe.arr", dir.Path("link.arr").c_str());
         return dir.Path("link.arr");
     },
     false, EINVAL, "", ""},
    {"device", ReplaceLinks::kFollowSafe, [](const TempDir&) { return std::string("/dev/null"); },
     false, EINVAL, "", ""},
    {"folder", ReplaceLinks::kFollowSafe,
     [](const TempDir& dir) {
         mkdir(dir.Path("folder.arr").c_str(), 0755);
         return dir.Path("folder.arr");
     },
     false, EINVAL, "", ""},
    {"missing folder", ReplaceLinks::kFollowSafe,
     [](const TempDir& dir) { return dir.Path("none/bank.arr"); }, false, ENOENT, "", ""},
};

TEST(FileReplacer, ReplacesOnlyWhatThePathNamesAsAllowed)
{
    for (const ReplaceCase& test : kCases)
    {
        SCOPED_TRACE(test.pszName);
        TempDir dir;
        const std::string strTarget = test.setUp(dir);
        // Taken after setUp and before Begin, so it holds the names the case itself made and none
        // from the replacer.
        std::set<std::string> before = Names(dir.Root());
        {
            // The inner block ends the replacer's life before the folder is listed again, so
            // whatever its destructor cleans up is already done when the names are compared.
            CFileReplacer replacer;
            ReplaceReport report;
            ASSERT_EQ(replacer.Begin(strTarget, test.eLinks, report), test.bBegins ? 1 : 0)
                << report.strMessage;
            if (!test.bBegins)
            {
                EXPECT_EQ(report.nError, test.nError) << report.strMessage;
                EXPECT_FALSE(report.strMessage.empty());
                EXPECT_EQ(replacer.Fd(), -1);
            }
            else
            {
                ASSERT_GE(replacer.Fd(), 0);
                ASSERT_TRUE(WriteAll(replacer.Fd(), kNew));
                ASSERT_EQ(replacer.Commit(report), 1) << report.strMessage;
                EXPECT_TRUE(report.bReplaced);
                EXPECT_EQ(report.nError, 0);
            }
        }
        if (test.bBegins)
        {
            const std::string strWhere = *test.pszWhereNew ? dir.Path(test.pszWhereNew) : strTarget;
            EXPECT_EQ(ReadFile(strWhere), kNew);
            // Turns the full path into the form Names gives, the extra 1 skipping the slash: root
            // "/tmp/x" and "/tmp/x/new.arr" give "new.arr". For a file that was there before, the
            // insert changes nothing.
            before.insert(strWhere.substr(dir.Root().size() + 1));
        }
        if (*test.pszUntouched)
        {
            EXPECT_EQ(ReadFile(dir.Path(test.pszUntouched)), kOld);
        }
        // No temporary file stays behind, made or not; every link is still a link.
        EXPECT_EQ(Names(dir.Root()), before);
        for (const std::string& strName : before)
        {
            struct stat info = {};
            if (lstat(dir.Path(strName).c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            {
                EXPECT_FALSE(LinkText(dir.Path(strName)).empty()) << strName;
            }
        }
    }
}

TEST(FileReplacer, TheTargetIsOpenedThroughTheFolderItWasCheckedIn)
{
    TempDir dir;
    mkdir(dir.Path("a").c_str(), 0755);
    WriteFile(dir.Path("a/bank.arr"), kOld);
    CFileReplacer replacer;
    ReplaceReport report;
    ASSERT_EQ(replacer.Begin(dir.Path("a/bank.arr"), ReplaceLinks::kRefuse, report), 1);
    // The path's folder moves away and another takes its name: the rename still lands in the
    // folder that was checked.
    ASSERT_EQ(rename(dir.Path("a").c_str(), dir.Path("moved").c_str()), 0);
    mkdir(dir.Path("a").c_str(), 0755);
    WriteFile(dir.Path("a/bank.arr"), kOld);
    // The buffer is larger than the file, so a result of 3 means the whole of kOld was read
    // through the descriptor taken before the folder moved.
    Bytes old(8);
    EXPECT_EQ(pread(replacer.TargetFd(), old.data(), old.size(), 0), 3);
    ASSERT_TRUE(WriteAll(replacer.Fd(), kNew));
    ASSERT_EQ(replacer.Commit(report), 1) << report.strMessage;
    EXPECT_EQ(ReadFile(dir.Path("moved/bank.arr")), kNew);
    EXPECT_EQ(ReadFile(dir.Path("a/bank.arr")), kOld);
}

TEST(FileReplacer, NothingStaysBehindWhenTheReplaceFails)
{
    TempDir dir;
    {
        // Given up before Commit.
        CFileReplacer replacer;
        ReplaceReport report;
        ASSERT_EQ(replacer.Begin(dir.Path("bank.arr"), ReplaceLinks::kFollowSafe, report), 1);
        ASSERT_TRUE(WriteAll(replacer.Fd(), kNew));
        // The target did not exist, so the single name is the temporary file. It lies in the
        // target's folder under a visible name until the replacer is destroyed.
        EXPECT_EQ(Names(dir.Root()).size(), 1u);
    }
    EXPECT_TRUE(Names(dir.Root()).empty());
    {
        // The rename fails: a folder took the target's name meanwhile.
        CFileReplacer replacer;
        ReplaceReport report;
        ASSERT_EQ(replacer.Begin(dir.Path("bank.arr"), ReplaceLinks::kFollowSafe, report), 1);
        // Must come after Begin, which refuses a path that is already a folder. This way the
        // obstacle is first met by the rename in Commit.
        ASSERT_EQ(mkdir(dir.Path("bank.arr").c_str(), 0755), 0);
        WriteFile(dir.Path("bank.arr/inside"), kOld);
        EXPECT_EQ(replacer.Commit(report), 0);
        EXPECT_FALSE(report.bReplaced);
        EXPECT_NE(report.nError, 0);
        EXPECT_FALSE(report.strMessage.empty());
    }
    // Compared after the replacer is gone: the temporary file must be removed, while the folder
    // that got in the way and its content stay.
    EXPECT_EQ(Names(dir.Root()), (std::set<std::string>{"bank.arr", "bank.arr/inside"}));
}

// Returns what the command prints on standard output. The exit status is dropped and a failed
// start gives an empty string, so callers comparing two results also check that the text contains
// an expected entry.
std::string Capture(const std::string& strCommand)
{
    std::string strOut;
    if (FILE* pPipe = popen(strCommand.c_str(), "r"))
    {
        char acBuffer[512];
        std::size_t nRead = 0;
        while ((nRead = fread(acBuffer, 1, sizeof acBuffer, pPipe)) > 0)
            strOut.append(acBuffer, nRead);
        pclose(pPipe);
    }
    return strOut;
}

TEST(FileReplacer, KeepsOwnerModeAclAndAttributes)
{
    if (system("command -v setfacl >/dev/null && command -v getfacl >/dev/null") != 0)
        GTEST_SKIP() << "setfacl/getfacl (package acl) not installed";
    TempDir dir;
    const std::string strBank = dir.Path("bank.arr");
    WriteFile(strBank, kOld);
    ASSERT_EQ(chown(strBank.c_str(), NobodyUid(), 0), 0);
    // The group bits (r--) differ from what the ACL's mask would widen them to if it were
    // taken for them (rw-).
    ASSERT_EQ(system(("setfacl -m u:nobody:rw-,g::r--,m::rw- '" + strBank + "'").c_str()), 0);
    ASSERT_EQ(system(("setfacl -m m::r-- '" + strBank + "'").c_str()), 0);
    // On a file with an ACL mask, the group digit of chmod sets the mask and not the owning
    // group's entry. The 4 here keeps the mask at r--, and the leading 2 adds the set-group-id bit
    // that must survive the replacement.
    ASSERT_EQ(chmod(strBank.c_str(), 02640), 0);
    // Some file systems do not take user attributes, so the outcome is remembered and the check at
    // the end is skipped when setting it failed.
    const bool bUser = setxattr(strBank.c_str(), "user.note", "kept", 4, 0) == 0;
    ASSERT_EQ(setxattr(strBank.c_str(), "trusted.note", "root's", 6, 0), 0);
    const std::string strAcl = Capture("getfacl -cp '" + strBank + "'");
    struct stat before = {};
    ASSERT_EQ(stat(strBank.c_str(), &before), 0);

    CFileReplacer replacer;
    ReplaceReport report;
    ASSERT_EQ(replacer.Begin(strBank, ReplaceLinks::kRefuse, report), 1) << report.strMessage;
    ASSERT_EQ(replacer.CopyIdentityFrom(replacer.TargetFd(), report), 1) << report.strMessage;
    ASSERT_TRUE(WriteAll(replacer.Fd(), kNew));
    ASSERT_EQ(replacer.Commit(report), 1) << report.strMessage;

    struct stat after = {};
    ASSERT_EQ(stat(strBank.c_str(), &after), 0);
    // A different inode shows that a new file took the name. Without this, writing into the old
    // file would pass the mode, owner and ACL checks with nothing copied.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadFile(strBank), kNew);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(Capture("getfacl -cp '" + strBank + "'"), strAcl);
    EXPECT_NE(strAcl.find("user:nobody:rw-"), std::string::npos) << strAcl;
    // The attribute is stored as six bytes without a terminator; the zeroed buffer supplies it for
    // the comparison below.
    char acValue[16] = {};
    EXPECT_EQ(getxattr(strBank.c_str(), "trusted.note", acValue, sizeof acValue), 6);
    EXPECT_EQ(std::string(acValue), "root's");
    if (bUser)
    {
        char acUser[16] = {};
        EXPECT_EQ(getxattr(strBank.c_str(), "user.note", acUser, sizeof acUser), 4);
        EXPECT_EQ(std::string(acUser), "kept");
    }
}

TEST(FileReplacer, KeepsTheAclOfAFileThisUserCannotRead)
{
    // As nobody, whose own file gives nobody no read right (only write), with an ACL: the
    // attributes are still carried over, not silently dropped.
    if (system("command -v setfacl >/dev/null && command -v getfacl >/dev/null") != 0)
        GTEST_SKIP() << "setfacl/getfacl (package acl) not installed";
    TempDir dir;
    // The child makes its temporary file in this folder and renames it there as nobody, so nobody
    // must be able to write to the folder.
    ASSERT_EQ(chown(dir.Root().c_str(), NobodyUid(), NobodyUid()), 0);
    const std::string strBank = dir.Path("bank.arr");
    WriteFile(strBank, kOld);
    ASSERT_EQ(chown(strBank.c_str(), NobodyUid(), NobodyUid()), 0);
    ASSERT_EQ(system(("setfacl -m u::-w-,u:daemon:r--,g::---,o::--- '" + strBank + "'").c_str()),
              0);
    const std::string strAcl = Capture("getfacl -cp '" + strBank + "'");
    const pid_t nChild = fork();
    ASSERT_GE(nChild, 0);
    if (nChild == 0)
    {
        // The group goes first: once the user id is given up, the process no longer has the right
        // to change its group.
        if (setgid(NobodyUid()) != 0 || setuid(NobodyUid()) != 0)
            _exit(10);
        // Each step has its own exit code, from 11 to 13, so the parent's failure message tells
        // which one broke. A failed expectation in the child would be recorded in the child's copy
        // of the test state and not reach the parent.
        const int nCode = [&] {
            CFileReplacer replacer;
            ReplaceReport report;
            if (!replacer.Begin(strBank, ReplaceLinks::kRefuse, report) || replacer.TargetFd() < 0)
                return 11;
            if (!replacer.CopyIdentityFrom(replacer.TargetFd(), report))
                return 12;
            if (!WriteAll(replacer.Fd(), kNew) || !replacer.Commit(report))
                return 13;
            return 0;
        }();
        _exit(nCode);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    // Read by the parent, which kept its rights; the file's owner entry is still -w-.
    EXPECT_EQ(ReadFile(strBank), kNew);
    EXPECT_EQ(Capture("getfacl -cp '" + strBank + "'"), strAcl);
    EXPECT_NE(strAcl.find("user:daemon:r--"), std::string::npos) << strAcl;
}

TEST(FileReplacer, RefusesWhenAnAttributeCannotBeKept)
{
    // As nobody, in a folder of nobody's: the file has the group of root, which nobody cannot
    // give; the change is refused and nothing is left.
    TempDir dir;
    ASSERT_EQ(chown(dir.Root().c_str(), NobodyUid(), NobodyUid()), 0);
    const std::string strBank = dir.Path("bank.arr");
    WriteFile(strBank, kOld);
    ASSERT_EQ(chown(strBank.c_str(), NobodyUid(), 0), 0);
    ASSERT_EQ(chmod(strBank.c_str(), 0664), 0);
    const pid_t nChild = fork();
    ASSERT_GE(nChild, 0);
    if (nChild == 0)
    {
        if (setgid(NobodyUid()) != 0 || setuid(NobodyUid()) != 0)
            _exit(10);
        // The replacer's destructor must run before the child ends: it removes the temporary file.
        const int nCode = [&] {
            CFileReplacer replacer;
            ReplaceReport report;
            if (!replacer.Begin(strBank, ReplaceLinks::kRefuse, report))
                return 11;
            // Success is the failure here: a return of 1 would mean that the group was reported as
            // kept although the child could not set it.
            if (replacer.CopyIdentityFrom(replacer.TargetFd(), report))
                return 12;
            if (report.nError != EPERM || report.strMessage.find("group") == std::string::npos)
                return 13;
            return 0;
        }();
        _exit(nCode);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    // The child ends without calling Commit, so the old bytes must still be there, and the single
    // name shows that its temporary file was removed.
    EXPECT_EQ(ReadFile(strBank), kOld);
    EXPECT_EQ(Names(dir.Root()), std::set<std::string>{"bank.arr"});
}

} // namespace
