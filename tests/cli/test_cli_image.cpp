// SPDX-License-Identifier: GPL-3.0-or-later
// Banks inside FAT disk images, through the real tavrel-cli: images are made and read with
// mtools itself (mformat, mcopy, mdir), checked with fsck.fat -n, and compared byte for byte.
#include "tests/cli/cli_fixture.h"
#include "tests/support/image_fixture.h"
#include "tests/support/layout_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

using namespace tavrel::test;

namespace
{

std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CliImageTest : public LayoutTest
{
protected:
    // A 1440K image made by mformat, holding the sample bank as BANK.ARR, a long-named bank and
    // a text file with a long name.
    std::string MakeImage(const std::string& strName = "disk.img")
    {
        const std::string strImage = m_dir.Path(strName);
        EXPECT_EQ(FormatImage(m_dir, strImage).nStatus, 0);
        m_strBank = SampleBank(Layout()).WriteTo(m_dir, "sample.arr");
        m_strOther = m_dir.Path("notes.txt");
        WriteFile(m_strOther, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
        Put(strImage, m_strBank, "BANK.ARR");
        Put(strImage, m_strBank, "My Long Bank.arr");
        Put(strImage, m_strOther, "Read me.txt");
        return strImage;
    }
    void Put(const std::string& strImage, const std::string& strFile, const std::string& strName)
    {
        EXPECT_EQ(PutIntoImage(m_dir, strImage, strFile, strName).nStatus, 0);
    }
    // The file strName of the image as mcopy reads it out; empty when it cannot.
    Bytes Get(const std::string& strImage, const std::string& strName)
    {
        return GetFromImage(m_dir, strImage, strName);
    }
    std::string Listing(const std::string& strImage)
    {
        return ImageTool(m_dir, {"mdir", "-a", "-i", strImage, "::"}).strOut;
    }
    void ExpectClean(const std::string& strImage)
    {
        const ToolResult check = CheckImage(m_dir, strImage);
        EXPECT_EQ(check.nStatus, 0) << check.strOut;
    }
    // What tavrel-cli makes of the same edit on a plain bank file.
    Bytes PlainResult(const std::vector<std::string>& edit)
    {
        const std::string strPlain = SampleBank(Layout()).WriteTo(m_dir, "plain.arr");
        std::vector<std::string> args = edit;
        args.insert(args.begin() + 1, strPlain);
        EXPECT_EQ(RunCli(args).nStatus, 0);
        return ReadFile(strPlain);
    }

    TempDir m_dir;
    std::string m_strBank;
    std::string m_strOther;
};

// Every edit inside an image gives the bank a plain file would get, keeps the other files
// and the long names, and leaves a clean file system.
TEST_P(CliImageTest, EditsInsideAnImageMatchTheSameEditOnAFile)
{
    const std::vector<std::vector<std::string>> edits = {
        {"rename", "0", "Hello"},
        {"set", "1", "--tempo", "99"},
        {"delete", "2"},
        {"swap", "0", "3"},
    };
    for (const std::vector<std::string>& edit : edits)
        for (const std::string strMember : {"BANK.ARR", "my long bank.arr"})
        {
            SCOPED_TRACE(edit[0] + " on " + strMember);
            const std::string strImage = MakeImage();
            std::vector<std::string> args = edit;
            args.insert(args.begin() + 1, strImage + "::" + strMember);
            const CliResult result = RunCli(args);
            ASSERT_EQ(result.nStatus, 0) << result.strErr;
            const Bytes expected = PlainResult(edit);
            const bool bLong = strMember != "BANK.ARR";
            EXPECT_EQ(Get(strImage, bLong ? "My Long Bank.arr" : "BANK.ARR"), expected);
            EXPECT_EQ(Get(strImage, bLong ? "BANK.ARR" : "My Long Bank.arr"), ReadFile(m_strBank));
            EXPECT_EQ(Get(strImage, "Read me.txt"), ReadFile(m_strOther));
            const std::string strListing = Listing(strImage);
            EXPECT_NE(strListing.find("My Long Bank.arr"), std::string::npos) << strListing;
            EXPECT_NE(strListing.find("Read me.txt"), std::string::npos) << strListing;
            ExpectClean(strImage);
        }
}

// The read commands take IMAGE::NAME, a whole image and a folder of images alike.
TEST_P(CliImageTest, ReadCommandsReachBanksInImagesAndFoldersOfImages)
{
    const std::string strFolder = m_dir.Path("stick");
    std::filesystem::create_directories(strFolder);
    for (const std::string strName : {"DSKA0002.IMG", "DSKA0000.IMG", "dska0001.ima"})
    {
        const std::string strImage = strFolder + "/" + strName;
        ASSERT_EQ(FormatImage(m_dir, strImage, 720).nStatus, 0);
        Put(strImage, SampleBank(Layout()).WriteTo(m_dir, "b.arr"), "SET.ARR");
    }
    WriteFile(strFolder + "/readme.txt", Bytes{'x'});

    const CliResult list = RunCli({"list", "--jsonl", strFolder});
    ASSERT_EQ(list.nStatus, 0) << list.strErr;
    std::vector<std::string> files;
    std::istringstream lines(list.strOut);
    std::string strLine;
    while (std::getline(lines, strLine))
    {
        const std::string strFile = Json::parse(strLine)["file"];
        if (files.empty() || files.back() != strFile)
            files.push_back(strFile);
    }
    EXPECT_EQ(files, (std::vector<std::string>{strFolder + "/DSKA0000.IMG::SET.ARR",
                                               strFolder + "/DSKA0002.IMG::SET.ARR",
                                               strFolder + "/dska0001.ima::SET.ARR"}));

    const std::string strImage = MakeImage();
    const CliResult whole = RunCli({"list", "--json", strImage});
    ASSERT_EQ(whole.nStatus, 0) << whole.strErr;
    const Json banks = Json::parse(whole.strOut);
    ASSERT_EQ(banks.size(), 2u) << whole.strOut; // the text file is no bank
    EXPECT_EQ(banks[0]["file"], strImage + "::BANK.ARR");
    EXPECT_EQ(banks[1]["file"], strImage + "::My Long Bank.arr");

    const CliResult show = RunCli({"show", "--json", strImage + "::bank.arr", "0"});
    EXPECT_EQ(show.nStatus, 0) << show.strErr;
    const CliResult diff =
        RunCli({"diff", strImage + "::BANK.ARR", strImage + "::My Long Bank.arr"});
    EXPECT_EQ(diff.nStatus, 0) << diff.strOut << diff.strErr;
    const CliResult dupes = RunCli({"dupes", strImage});
    EXPECT_EQ(dupes.nStatus, 0) << dupes.strErr;
    // A bank file whose own name holds "::" is that file.
    const std::string strOdd = SampleBank(Layout()).WriteTo(m_dir, "odd::name.arr");
    EXPECT_EQ(RunCli({"list", strOdd}).nStatus, 0);
    EXPECT_EQ(RunCli({"rename", strOdd, "0", "Odd"}).nStatus, 0);
    const CliResult like =
        RunCli({"new", m_dir.Path("like.arr"), "--like", strImage + "::BANK.ARR"});
    EXPECT_EQ(like.nStatus, 0) << like.strErr;
    // A new bank is not made as a file named after a member beside the image.
    const CliResult into =
        RunCli({"new", strImage + "::NEW.ARR", "--like", strImage + "::BANK.ARR"});
    EXPECT_EQ(into.nStatus, 2);
    EXPECT_NE(into.strErr.find("image put"), std::string::npos) << into.strErr;
    EXPECT_FALSE(std::filesystem::exists(strImage + "::NEW.ARR"));
    // A whole image where one bank is taken is told how to name a bank inside it.
    const CliResult whole1 = RunCli({"show", strImage, "0"});
    EXPECT_EQ(whole1.nStatus, 3);
    EXPECT_NE(whole1.strErr.find("IMAGE::NAME"), std::string::npos) << whole1.strErr;

    const CliResult image = RunCli({"image", "list", "--json", strImage});
    ASSERT_EQ(image.nStatus, 0) << image.strErr;
    const Json entries = Json::parse(image.strOut)["files"];
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["kind"], "bank");
    EXPECT_EQ(entries[0]["layout"], Layout());
    EXPECT_EQ(entries[0]["count"], 4);
    EXPECT_EQ(entries[1]["name"], "My Long Bank.arr");
    EXPECT_EQ(entries[2]["kind"], "file");
    EXPECT_EQ(entries[2]["name"], "Read me.txt");
}

// Every read command over IMAGE::NAME, a whole image and a folder of images (where it takes
// several banks): the banks inside are read and named as IMAGE::NAME; a member the image does
// not hold is refused with status 3.
TEST_P(CliImageTest, EveryReadCommandTakesBanksInsideImages)
{
    const std::string strFolder = m_dir.Path("stick");
    std::filesystem::create_directories(strFolder);
    const std::string strImage = strFolder + "/DSKA0000.IMG";
    std::filesystem::rename(MakeImage(), strImage);
    const std::string strMember = strImage + "::BANK.ARR";
    struct Case
    {
        std::vector<std::string> args; // the path follows
        bool bSeveral;                 // takes a whole image and a folder
        std::vector<std::string> after = {};
    };
    const std::vector<Case> cases = {
        {{"info"}, true},
        {{"info", "--json"}, true},
        {{"list", "--jsonl"}, true},
        {{"find", "-i", "alpha"}, true},
        {{"uses", "Dr2"}, true},
        {{"export", "--csv"}, true},
        {{"dupes"}, true, {strImage + "::My Long Bank.arr"}}, // the same bank again
        {{"show", "--json"}, false, {"0"}},
    };
    for (const Case& test : cases)
    {
        std::vector<std::pair<std::string, int>> paths = {{strMember, 0},
                                                          {strImage + "::NOPE.ARR", 3}};
        if (test.bSeveral)
            paths.insert(paths.end(), {{strImage, 0}, {strFolder, 0}});
        for (const auto& [strPath, nStatus] : paths)
        {
            SCOPED_TRACE(test.args[0] + " " + strPath);
            std::vector<std::string> args = test.args;
            args.push_back(strPath);
            args.insert(args.end(), test.after.begin(), test.after.end());
            const CliResult result = RunCli(args);
            EXPECT_EQ(result.nStatus, nStatus) << result.strOut << result.strErr;
            if (nStatus != 0)
            {
                EXPECT_NE(result.strErr.find("NOPE.ARR"), std::string::npos) << result.strErr;
                continue;
            }
            EXPECT_NE(result.strOut.find(strMember), std::string::npos) << result.strOut;
            if (strPath != strMember)
            {
                EXPECT_NE(result.strOut.find(strImage + "::My Long Bank.arr"), std::string::npos)
                    << result.strOut;
            }
            EXPECT_EQ(result.strOut.find("notes"), std::string::npos) << result.strOut;
        }
    }
    const CliResult diff = RunCli({"diff", strMember, strImage + "::my long bank.arr"});
    EXPECT_EQ(diff.nStatus, 0) << diff.strOut << diff.strErr;
}

// new, put, get and rm, each result read with mtools; a user's mtools configuration changes
// nothing of what is read or written.
TEST_P(CliImageTest, ImageSubcommandsRoundTripThroughMtools)
{
    const std::string strImage = m_dir.Path("new.img");
    for (const std::string strSize : {"720K", "1440K"})
    {
        SCOPED_TRACE(strSize);
        std::filesystem::remove(strImage);
        ASSERT_EQ(RunCli({"image", "new", strImage, "--size", strSize}).nStatus, 0);
        EXPECT_EQ(std::filesystem::file_size(strImage), strSize == "720K" ? 737280u : 1474560u);
        ExpectClean(strImage);
    }
    const Bytes before = ReadFile(strImage);
    EXPECT_EQ(RunCli({"image", "new", strImage}).nStatus, 5); // exists: left alone
    EXPECT_EQ(ReadFile(strImage), before);

    const std::string strBank = SampleBank(Layout()).WriteTo(m_dir, "bank.arr");
    ASSERT_EQ(RunCli({"image", "put", strImage, strBank}).nStatus, 0);
    EXPECT_EQ(Get(strImage, "BANK.ARR"), ReadFile(strBank));
    EXPECT_NE(Listing(strImage).find("BANK     ARR"), std::string::npos) << Listing(strImage);
    EXPECT_EQ(RunCli({"image", "put", strImage, strBank}).nStatus, 5); // no silent replace
    ASSERT_EQ(RunCli({"image", "put", "--replace", strImage, strBank, "bank.arr"}).nStatus, 0);
    ExpectClean(strImage);

    // A hostile configuration: lower-case listings, no long names, checks skipped.
    const std::string strHome = m_dir.Path("home");
    std::filesystem::create_directories(strHome);
    WriteFile(strHome + "/.mtoolsrc", Bytes{'M', 'T', 'O', 'O', 'L', 'S', '_', 'L', 'O', 'W',
                                            'E', 'R', '_', 'C', 'A', 'S', 'E', '=', '1', '\n'});
    CliRunOptions hostile;
    hostile.environment = {"HOME=" + strHome, "MTOOLSRC=" + strHome + "/.mtoolsrc",
                           "MTOOLS_NO_VFAT=1", "MTOOLS_SKIP_CHECK=1"};
    EXPECT_EQ(RunCli({"image", "list", "--json", strImage}, hostile).strOut,
              RunCli({"image", "list", "--json", strImage}).strOut);
    ASSERT_EQ(
        RunCli({"image", "put", strImage, strBank, "Long name.arr", "--fit"}, hostile).nStatus, 0);
    EXPECT_EQ(Get(strImage, "LONGNAME.ARR"), ReadFile(strBank));

    const std::string strOut = m_dir.Path("out.arr");
    ASSERT_EQ(RunCli({"image", "get", strImage, "bank.arr", strOut}).nStatus, 0);
    EXPECT_EQ(ReadFile(strOut), ReadFile(strBank));
    EXPECT_EQ(RunCli({"image", "get", strImage, "BANK.ARR", strOut}).nStatus, 5);
    EXPECT_EQ(RunCli({"image", "get", "--force", strImage, "BANK.ARR", strOut}).nStatus, 0);

    ASSERT_EQ(RunCli({"image", "rm", strImage, "BANK.ARR"}).nStatus, 0);
    EXPECT_TRUE(Get(strImage, "BANK.ARR").empty());
    EXPECT_EQ(Get(strImage, "LONGNAME.ARR"), ReadFile(strBank));
    ExpectClean(strImage);
}

// Names on the disk are 8.3 and upper case: what does not fit is refused with the reason, or
// shortened with --fit.
TEST_P(CliImageTest, NamesFollowTheDiskFormat)
{
    struct Case
    {
        std::string strGiven;
        bool bFit;
        int nStatus;
        std::string strStored; // empty: nothing written
    };
    const std::vector<Case> cases = {
        {"bank.arr", false, 0, "BANK.ARR"},       {"SONGS1.ARR", false, 0, "SONGS1.ARR"},
        {"verylongname.arr", false, 4, ""},       {"verylongname.arr", true, 0, "VERYLONG.ARR"},
        {"two.dots.arr", false, 4, ""},           {"bad*name.arr", false, 4, ""},
        {"bad*name.arr", true, 0, "BADNAME.ARR"}, {"name.arrx", false, 4, ""},
    };
    const std::string strBank = SampleBank(Layout()).WriteTo(m_dir, "bank.arr");
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.strGiven);
        const std::string strImage = m_dir.Path("names.img");
        std::filesystem::remove(strImage);
        ASSERT_EQ(FormatImage(m_dir, strImage, 720).nStatus, 0);
        const Bytes before = ReadFile(strImage);
        std::vector<std::string> args = {"image", "put", strImage, strBank, test.strGiven};
        if (test.bFit)
            args.push_back("--fit");
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.nStatus, test.nStatus) << result.strErr;
        if (test.strStored.empty())
        {
            EXPECT_NE(result.strErr.find("8.3"), std::string::npos) << result.strErr;
            EXPECT_EQ(ReadFile(strImage), before);
        }
        else
            EXPECT_EQ(Get(strImage, test.strStored), ReadFile(strBank));
    }
}

// Bad input: each a message, its status, and the image as it was.
TEST_P(CliImageTest, BadImagesAreRefusedWithNothingWritten)
{
    struct Case
    {
        std::string strWhat;
        std::function<std::string()> make; // gives the image's path
        std::vector<std::string> args;     // IMAGE is replaced by the image's path
        int nStatus;
        std::string strMessage;
    };
    const auto damage = [&](long nAt, Bytes bytes) {
        const std::string strImage = MakeImage();
        Bytes image = ReadFile(strImage);
        std::copy(bytes.begin(), bytes.end(), image.begin() + nAt);
        WriteFile(strImage, image);
        return strImage;
    };
    const std::vector<Case> cases = {
        {"not a FAT file system",
         [&] {
             const std::string strImage = m_dir.Path("junk.img");
             WriteFile(strImage, Bytes(100000, 0x5A));
             return strImage;
         },
         {"rename", "IMAGE::BANK.ARR", "0", "X"},
         3,
         "not a FAT file system"},
        // The second copy of the FAT (sector 10) no longer matches the first.
        {"copies of the FAT differ",
         [&] {
             return damage(512 * 10 + 6, {0xFF, 0xFF, 0xFF});
         },
         {"rename", "IMAGE::BANK.ARR", "0", "X"},
         3,
         "damaged"},
        // BANK.ARR's chain ends after its first cluster, in both copies.
        {"a broken cluster chain",
         [&] {
             damage(512 + 3, {0xFF, 0x0F, 0x00});
             return damage(512 * 10 + 3, {0xFF, 0x0F, 0x00});
         },
         {"rename", "IMAGE::BANK.ARR", "0", "X"},
         3,
         "damaged"},
        {"a missing bank",
         [&] { return MakeImage(); },
         {"rename", "IMAGE::NOPE.ARR", "0", "X"},
         3,
         "holds no file named NOPE.ARR"},
        {"a full image",
         [&] {
             const std::string strImage = m_dir.Path("full.img");
             std::filesystem::remove(strImage);
             FormatImage(m_dir, strImage, 720);
             WriteFile(m_dir.Path("filler"), Bytes(730112, 1)); // every free byte
             Put(strImage, m_dir.Path("filler"), "FILLER.BIN");
             return strImage;
         },
         {"image", "put", "IMAGE", SampleBank(Layout()).WriteTo(m_dir, "b.arr")},
         5,
         "no room"},
        {"an image with two names",
         [&] {
             const std::string strImage = MakeImage();
             std::filesystem::remove(m_dir.Path("link.img"));
             std::filesystem::create_hard_link(strImage, m_dir.Path("link.img"));
             return strImage;
         },
         {"rename", "IMAGE::BANK.ARR", "0", "X"},
         5,
         "hard links"},
        {"a folder",
         [&] { return m_dir.Path(""); },
         {"rename", "IMAGE::BANK.ARR", "0", "X"},
         3,
         "a folder"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.strWhat);
        const std::string strImage = test.make();
        const bool bFile = std::filesystem::is_regular_file(strImage);
        const Bytes before = bFile ? ReadFile(strImage) : Bytes{};
        std::vector<std::string> args = test.args;
        for (std::string& strArg : args)
            if (strArg.rfind("IMAGE", 0) == 0)
                strArg = strImage + strArg.substr(5);
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.nStatus, test.nStatus) << result.strErr;
        EXPECT_NE(result.strErr.find(test.strMessage), std::string::npos) << result.strErr;
        if (bFile)
        {
            EXPECT_EQ(ReadFile(strImage), before);
        }
    }
}

// A named pipe never makes tavrel-cli wait, as an image or inside a folder of images.
TEST_P(CliImageTest, AnImageOnAPipeIsRefused)
{
    const std::string strFifo = m_dir.Path("pipe.img");
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"rename", strFifo + "::BANK.ARR", "0", "X"},
          std::vector<std::string>{"image", "list", strFifo},
          std::vector<std::string>{"image", "put", strFifo,
                                   SampleBank(Layout()).WriteTo(m_dir, "bank.arr")},
          std::vector<std::string>{"list", strFifo}})
    {
        SCOPED_TRACE(args[0]);
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.nStatus, 3) << result.strErr;
        EXPECT_NE(result.strErr.find("pipe.img"), std::string::npos) << result.strErr;
    }
}

// A read-only image, or one in a folder that may not be written, is refused for edits and still
// read; run as "nobody", whom file modes bind.
TEST_P(CliImageTest, ReadOnlyImagesAreReadButNotWritten)
{
    const passwd* pNobody = getpwnam("nobody");
    if (getuid() != 0 || pNobody == nullptr)
        GTEST_SKIP() << "needs root to run tavrel-cli as the user nobody";
    std::filesystem::permissions(m_dir.Path(""), std::filesystem::perms::all);
    const std::string strImage = MakeImage();
    CliRunOptions nobody;
    nobody.nUser = static_cast<int>(pNobody->pw_uid);
    nobody.nGroup = static_cast<int>(pNobody->pw_gid);
    nobody.environment = {"TMPDIR=/tmp"};
    for (const bool bFolderOnly : {false, true})
    {
        SCOPED_TRACE(bFolderOnly ? "folder read-only" : "image read-only");
        if (bFolderOnly)
        {
            ASSERT_EQ(chown(strImage.c_str(), pNobody->pw_uid, pNobody->pw_gid), 0);
            chmod(strImage.c_str(), 0644);
            chmod(m_dir.Path("").c_str(), 0755);
        }
        else
            chmod(strImage.c_str(), 0444);
        const Bytes before = ReadFile(strImage);
        const CliResult edit = RunCli({"rename", strImage + "::BANK.ARR", "0", "X"}, nobody);
        EXPECT_EQ(edit.nStatus, 5) << edit.strErr;
        EXPECT_NE(edit.strErr.find("cannot be written"), std::string::npos) << edit.strErr;
        EXPECT_EQ(RunCli({"image", "rm", strImage, "BANK.ARR"}, nobody).nStatus, 5);
        EXPECT_EQ(ReadFile(strImage), before);
        const CliResult list = RunCli({"list", strImage + "::BANK.ARR"}, nobody);
        EXPECT_EQ(list.nStatus, 0) << list.strErr;
    }
    chmod(m_dir.Path("").c_str(), 0777);
}

// A folder of stand-ins for the mtools programs: each counts its call in the file "count"
// (the number is $n), runs the shell text of the file "act" and then the real program.
class ToolStandIns
{
public:
    explicit ToolStandIns(const TempDir& dir) : m_strFolder(dir.Path("standins"))
    {
        std::filesystem::create_directories(m_strFolder);
        for (const std::string strTool : {"minfo", "mdir", "mcopy", "mshowfat", "mdel"})
        {
            const std::string strPath = m_strFolder + "/" + strTool;
            std::ofstream script(strPath);
            script << "#!/bin/sh\n"
                      "d='"
                   << m_strFolder
                   << "'\n"
                      "n=$(($(cat \"$d/count\" 2>/dev/null || echo 0) + 1))\n"
                      "echo $n > \"$d/count\"\n"
                      ". \"$d/act\"\n"
                      "exec /usr/bin/"
                   << strTool << " \"$@\"\n";
            script.close();
            chmod(strPath.c_str(), 0755);
        }
    }
    void Arm(const std::string& strAct)
    {
        std::filesystem::remove(m_strFolder + "/count");
        std::filesystem::remove(m_strFolder + "/done");
        std::ofstream(m_strFolder + "/act") << strAct << '\n';
    }
    int Calls() const { return std::atoi(ReadText(m_strFolder + "/count").c_str()); }
    std::string Path() const { return m_strFolder + ":" + std::getenv("PATH"); }

private:
    std::string m_strFolder;
};

// kill -9 at each call of an mtools program during an edit inside an image, and after the last:
// the image is always the old one byte for byte, or the new one with the edit made, and clean.
TEST_P(CliImageTest, AKillAtAnyStepLeavesTheOldImageOrTheNew)
{
    ToolStandIns standIns(m_dir);
    const std::vector<std::string> edit = {"rename", "0", "Killed"};
    const Bytes expected = PlainResult(edit);
    CliRunOptions options;
    options.environment = {"PATH=" + standIns.Path()};
    int nOld = 0;
    int nNew = 0;
    for (int nWhen = 1;; ++nWhen)
    {
        SCOPED_TRACE("killed at call " + std::to_string(nWhen));
        const std::string strImage = MakeImage();
        const Bytes before = ReadFile(strImage);
        standIns.Arm("if [ $n = " + std::to_string(nWhen) + " ]; then kill -9 $PPID; sleep 5; fi");
        const CliResult result =
            RunCli({"rename", strImage + "::BANK.ARR", edit[1], edit[2]}, options);
        const bool bKilled = result.nStatus == 128 + SIGKILL;
        EXPECT_TRUE(bKilled || result.nStatus == 0) << result.strErr;
        if (ReadFile(strImage) == before)
            ++nOld;
        else
        {
            ++nNew;
            EXPECT_EQ(Get(strImage, "BANK.ARR"), expected);
            EXPECT_EQ(Get(strImage, "My Long Bank.arr"), ReadFile(m_strBank));
            ExpectClean(strImage);
        }
        if (!bKilled)
        {
            EXPECT_LT(standIns.Calls(), nWhen); // every call was reached and killed once
            EXPECT_EQ(ReadFile(strImage) == before, false);
            break;
        }
        ASSERT_LT(nWhen, 100);
    }
    EXPECT_GT(nOld, 5);
    EXPECT_EQ(nNew, 1); // only the run that was not killed
}

// Another program's change to the image between the read and the rebuild is never lost: an
// edit is made again on the image as it is now, an image command is refused.
TEST_P(CliImageTest, AnotherProgramsChangeIsNeverLost)
{
    ToolStandIns standIns(m_dir);
    const std::string strFile = m_dir.Path("other.txt");
    WriteFile(strFile, Bytes{'o', 't', 'h', 'e', 'r'});
    const std::string strNew = SampleBank(Layout()).AddRecord("Fifth").WriteTo(m_dir, "new.arr");
    struct Case
    {
        std::vector<std::string> args; // IMAGE is replaced by the image's path
        int nStatus;
        std::string strMember; // the member after the run
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {{"rename", "IMAGE::BANK.ARR", "0", "Mine"},
         0,
         "BANK.ARR",
         PlainResult({"rename", "0", "Mine"})},
        {{"image", "put", "--replace", "IMAGE", strNew, "BANK.ARR"},
         5,
         "BANK.ARR",
         ReadFile(SampleBank(Layout()).WriteTo(m_dir, "sample.arr"))},
        {{"image", "rm", "IMAGE", "BANK.ARR"},
         5,
         "BANK.ARR",
         ReadFile(SampleBank(Layout()).WriteTo(m_dir, "sample.arr"))},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.args[0] + " " + test.args[1]);
        const std::string strImage = MakeImage();
        // While the image is first checked (the first mshowfat), another program puts a file in.
        standIns.Arm("case \"$0\" in *mshowfat) if [ ! -e \"$d/done\" ]; then : > \"$d/done\"; "
                     "HOME=/nonexistent /usr/bin/mcopy -i '" +
                     strImage + "' '" + strFile + "' ::OTHER.TXT; fi;; esac");
        CliRunOptions options;
        options.environment = {"PATH=" + standIns.Path()};
        std::vector<std::string> args = test.args;
        for (std::string& strArg : args)
            if (strArg.rfind("IMAGE", 0) == 0)
                strArg = strImage + strArg.substr(5);
        const CliResult result = RunCli(args, options);
        EXPECT_EQ(result.nStatus, test.nStatus) << result.strErr;
        if (test.nStatus != 0)
        {
            EXPECT_NE(result.strErr.find("another program changed the image"), std::string::npos)
                << result.strErr;
        }
        EXPECT_EQ(Get(strImage, "OTHER.TXT"), ReadFile(strFile));
        EXPECT_EQ(Get(strImage, test.strMember), test.expected);
        ExpectClean(strImage);
    }
}

// Edits of one image by several programs at once: each waits for the lock on the image, and
// one that finds the image changed reads it again; no edit is lost.
TEST_P(CliImageTest, SimultaneousEditsOfOneImageAreAllKept)
{
    const std::string strImage = MakeImage();
    CliRunOptions parallel;
    parallel.wrapper = {"sh", "-c",
                        "pids=''; for i in 0 1 2 3; do \"$0\" \"$@\" $i P$i & pids=\"$pids $!\"; "
                        "done; s=0; for p in $pids; do wait $p || s=1; done; exit $s"};
    const CliResult result = RunCli({"rename", strImage + "::BANK.ARR"}, parallel);
    ASSERT_EQ(result.nStatus, 0) << result.strErr;
    const std::string strOut = m_dir.Path("result.arr");
    WriteFile(strOut, Get(strImage, "BANK.ARR"));
    const CliResult list = RunCli({"list", "--json", strOut});
    ASSERT_EQ(list.nStatus, 0) << list.strErr;
    const Json records = Json::parse(list.strOut)[0]["records"];
    ASSERT_EQ(records.size(), 4u) << list.strOut;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(records[static_cast<std::size_t>(i)]["name"], "P" + std::to_string(i));
    ExpectClean(strImage);
}

// kill -9 at each sync, lock and rename tavrel-cli makes during an edit inside an image (strace
// stops it as it makes the call): the image is the old one or the new one, and clean.
TEST_P(CliImageTest, AKillAtEachSyncOrRenameLeavesTheOldImageOrTheNew)
{
    if (ImageTool(m_dir, {"strace", "-qq", "-o", "/dev/null", "true"}).nStatus != 0)
        GTEST_SKIP() << "strace cannot trace here";
    const Bytes expected = PlainResult({"rename", "0", "Synced"});
    for (const std::string strCall : {"fdatasync", "fsync", "flock", "renameat"})
        for (int nWhen = 1;; ++nWhen)
        {
            SCOPED_TRACE(strCall + " " + std::to_string(nWhen));
            const std::string strImage = MakeImage();
            const Bytes before = ReadFile(strImage);
            CliRunOptions traced;
            // The leak check does not work under ptrace.
            const char* pszSanitizer = std::getenv("ASAN_OPTIONS");
            traced.environment = {std::string("ASAN_OPTIONS=") +
                                  (pszSanitizer != nullptr ? pszSanitizer : "") +
                                  ":detect_leaks=0"};
            traced.wrapper = {
                "strace", "-qq",
                "-o",     "/dev/null",
                "-e",     "trace=" + strCall,
                "-e",     "inject=" + strCall + ":signal=KILL:when=" + std::to_string(nWhen)};
            const CliResult result =
                RunCli({"rename", strImage + "::BANK.ARR", "0", "Synced"}, traced);
            if (ReadFile(strImage) != before)
            {
                EXPECT_EQ(Get(strImage, "BANK.ARR"), expected);
                ExpectClean(strImage);
            }
            if (result.nStatus == 0)
            {
                EXPECT_NE(ReadFile(strImage), before);
                EXPECT_GT(nWhen, 1) << "tavrel-cli was never stopped at " << strCall;
                break;
            }
            ASSERT_LT(nWhen, 20) << result.strErr;
        }
}

// The history knows a bank inside an image by its image path: a write killed before the image
// held it is abandoned when the bank is next opened, and undo and redo reach the image's bank.
TEST_P(CliImageTest, TheHistoryFollowsABankInsideAnImage)
{
    const std::string strImage = MakeImage();
    const Bytes before = ReadFile(strImage);
    ToolStandIns standIns(m_dir);
    // Killed as the new bank goes into the copy of the image: after the private file changed.
    standIns.Arm("case \"$*\" in *'-o -i /dev/fd/3'*) kill -9 $PPID; sleep 5;; esac");
    CliRunOptions history;
    history.environment = {"TAVREL_HISTORY=on", "XDG_STATE_HOME=" + m_dir.Path("state")};
    CliRunOptions killed = history;
    killed.environment.push_back("PATH=" + standIns.Path());
    EXPECT_EQ(RunCli({"rename", strImage + "::BANK.ARR", "0", "Killed"}, killed).nStatus,
              128 + SIGKILL);
    EXPECT_EQ(ReadFile(strImage), before);

    ASSERT_EQ(RunCli({"rename", strImage + "::bank.arr", "1", "Second"}, history).nStatus, 0);
    const CliResult steps = RunCli({"history", strImage + "::BANK.ARR"}, history);
    EXPECT_EQ(steps.strOut.find("not finished"), std::string::npos) << steps.strOut;
    EXPECT_NE(steps.strOut.find("Second"), std::string::npos) << steps.strOut;
    const CliResult undo = RunCli({"undo", strImage + "::BANK.ARR"}, history);
    ASSERT_EQ(undo.nStatus, 0) << undo.strOut << undo.strErr;
    EXPECT_EQ(Get(strImage, "BANK.ARR"), ReadFile(m_strBank));
    const CliResult redo = RunCli({"redo", strImage + "::BANK.ARR"}, history);
    ASSERT_EQ(redo.nStatus, 0) << redo.strOut << redo.strErr;
    EXPECT_EQ(Get(strImage, "BANK.ARR"), PlainResult({"rename", "1", "Second"}));
    // Every step is the image's bank's, none the private file's.
    const CliResult all = RunCli({"history", "--json"}, history);
    EXPECT_EQ(all.strOut.find("tavrel-image-"), std::string::npos) << all.strOut;
    ExpectClean(strImage);
}

// undo and redo of a step over several banks of one image, from either bank: each write to the
// image is made on the image the write before left, so both banks are reverted, not the second
// refused as if another program had changed the image.
TEST_P(CliImageTest, AStepOverTwoBanksOfOneImageIsRevertedInBoth)
{
    const std::string strImage = MakeImage();
    CliRunOptions history;
    history.environment = {"TAVREL_HISTORY=on", "XDG_STATE_HOME=" + m_dir.Path("state")};
    const std::string strFirst = strImage + "::BANK.ARR";
    const std::string strSecond = strImage + "::My Long Bank.arr";
    const Bytes original = ReadFile(m_strBank);
    const Bytes renamed = PlainResult({"rename", "--records", "0,1", "--prefix", "Y"});
    ASSERT_NE(renamed, original);
    for (const std::string& strFrom : {strFirst, strSecond})
    {
        SCOPED_TRACE(strFrom);
        const CliResult edit =
            RunCli({"rename", "--records", "0,1", "--prefix", "Y", strFirst, strSecond, "--quiet"},
                   history);
        ASSERT_EQ(edit.nStatus, 0) << edit.strErr;
        for (const char* pszRevert : {"undo", "redo", "undo"})
        {
            const CliResult revert = RunCli({pszRevert, strFrom, "--quiet"}, history);
            EXPECT_EQ(revert.nStatus, 0) << pszRevert << ": " << revert.strErr;
            const Bytes& expected = std::string(pszRevert) == "redo" ? renamed : original;
            EXPECT_EQ(Get(strImage, "BANK.ARR"), expected) << pszRevert;
            EXPECT_EQ(Get(strImage, "My Long Bank.arr"), expected) << pszRevert;
            ExpectClean(strImage);
        }
    }
    EXPECT_EQ(Get(strImage, "Read me.txt"), ReadFile(m_strOther));
}

// undo, redo and restore of a bank inside an image whose rebuild then fails (another program
// changed the image meanwhile, the image's folder became read-only, no room for the rebuilt
// image): status 5, the bank in the image as it was, the history's new step abandoned and the
// reverted step still to revert, so that the same command then works. Run as "nobody" when the
// tests run as root, whom file modes would not bind.
TEST_P(CliImageTest, AFailedRebuildAfterUndoLeavesTheImageAndTheHistoryAsTheyWere)
{
    const passwd* pNobody = getpwnam("nobody");
    const bool bRoot = getuid() == 0;
    if (bRoot && pNobody == nullptr)
        GTEST_SKIP() << "needs the user nobody to run as";
    std::filesystem::permissions(m_dir.Path(""), std::filesystem::perms::all);
    ToolStandIns standIns(m_dir);
    std::filesystem::permissions(m_dir.Path("standins"), std::filesystem::perms::all);
    const std::string strFolder = m_dir.Path("stick");
    const std::string strSaved = m_dir.Path("saved");
    const std::string strFile = m_dir.Path("other.txt");
    WriteFile(strFile, Bytes{'o', 't', 'h', 'e', 'r'});
    // The image's folder on a file system of its own with no room for a second image (root
    // only: a tmpfs in a mount namespace of the run's own, and setpriv to run as nobody there).
    const bool bCanMount =
        bRoot && ImageTool(m_dir, {"unshare", "-m", "sh", "-c",
                                   "command -v setpriv && mount -t tmpfs -o size=64k tmpfs '" +
                                       m_dir.Path("") + "'"})
                         .nStatus == 0;
    struct Case
    {
        const char* pszName;
        std::string strAct; // what a stand-in does at the first mshowfat; "" for none
        bool bSmallDisk;
    };
    const std::vector<Case> cases = {
        {"changed meanwhile",
         "case \"$0\" in *mshowfat) if [ ! -e \"$d/done\" ]; then : > \"$d/done\"; "
         "HOME=/nonexistent /usr/bin/mcopy -i '" +
             strFolder + "/disk.img' '" + strFile + "' ::OTHER.TXT; fi;; esac",
         false},
        {"folder made read-only",
         "case \"$0\" in *mshowfat) if [ ! -e \"$d/done\" ]; then : > \"$d/done\"; chmod 555 '" +
             strFolder + "'; fi;; esac",
         false},
        {"no room for the rebuilt image", "", true},
    };
    struct Command
    {
        std::vector<std::string> args; // the bank is added at the end
        const char* pszExpected;       // the name of record 0 once it worked
    };
    const std::vector<Command> commands = {
        {{"undo"}, "First"},
        {{"redo"}, "Second"},
        {{"restore", "--to", "1"}, "First"},
    };
    for (const Case& test : cases)
        for (const Command& command : commands)
        {
            SCOPED_TRACE(std::string(test.pszName) + ", " + command.args[0]);
            if (test.bSmallDisk && !bCanMount)
            {
                std::cout << "skipped: " << test.pszName << " needs root and mount namespaces\n";
                continue;
            }
            std::filesystem::remove_all(strFolder);
            std::filesystem::remove_all(m_dir.Path("state"));
            std::filesystem::create_directories(strFolder);
            std::filesystem::create_directories(strSaved);
            const std::string strImage = strFolder + "/disk.img";
            std::filesystem::rename(MakeImage(), strImage);
            CliRunOptions options;
            options.environment = {"TAVREL_HISTORY=on", "XDG_STATE_HOME=" + m_dir.Path("state"),
                                   "TMPDIR=" + m_dir.Path("")};
            if (bRoot)
            {
                options.nUser = static_cast<int>(pNobody->pw_uid);
                options.nGroup = static_cast<int>(pNobody->pw_gid);
                for (const std::string& strPath : {strFolder, strImage})
                    ASSERT_EQ(chown(strPath.c_str(), pNobody->pw_uid, pNobody->pw_gid), 0);
            }
            const std::string strBank = strImage + "::BANK.ARR";
            const auto run = [&](std::vector<std::string> args, const CliRunOptions& how) {
                args.push_back(strBank);
                return RunCli(args, how);
            };
            ASSERT_EQ(RunCli({"rename", strBank, "0", "First"}, options).nStatus, 0);
            ASSERT_EQ(RunCli({"rename", strBank, "0", "Second"}, options).nStatus, 0);
            if (command.args[0] == "redo")
            {
                ASSERT_EQ(run({"undo"}, options).nStatus, 0);
            }
            const Bytes bankBefore = Get(strImage, "BANK.ARR");
            const Bytes imageBefore = ReadFile(strImage);
            const std::string strHistoryBefore =
                RunCli({"history", "--json", strBank}, options).strOut;

            CliRunOptions failing = options;
            standIns.Arm(test.strAct);
            failing.environment.push_back("PATH=" + standIns.Path());
            std::string strAfter = strImage;
            if (test.bSmallDisk)
            {
                // The image copied onto the small file system mounted over its folder, and what
                // the run left there copied out again.
                strAfter = strSaved + "/after.img";
                failing.wrapper = {"unshare", "-m", "sh", "-c",
                                   "cp '" + strImage + "' '" + strSaved +
                                       "/disk.img' && mount -t tmpfs -o "
                                       "size=1600k,mode=777 tmpfs '" +
                                       strFolder + "' && cp '" + strSaved + "/disk.img' '" +
                                       strImage + "' && chmod 666 '" + strImage +
                                       "' || exit 99\n"
                                       "setpriv --reuid=" +
                                       std::to_string(pNobody->pw_uid) +
                                       " --regid=" + std::to_string(pNobody->pw_gid) +
                                       " --clear-groups \"$0\" \"$@\"; s=$?\n"
                                       "cp '" +
                                       strImage + "' '" + strAfter + "'; exit $s"};
                failing.nUser = -1;
                failing.nGroup = -1;
            }
            const CliResult failed = run(command.args, failing);
            chmod(strFolder.c_str(), 0777);
            EXPECT_EQ(failed.nStatus, 5) << failed.strOut << failed.strErr;
            EXPECT_EQ(Get(strAfter, "BANK.ARR"), bankBefore);
            if (test.strAct.find("OTHER.TXT") == std::string::npos)
                EXPECT_EQ(ReadFile(strAfter), imageBefore);
            else
                EXPECT_EQ(Get(strImage, "OTHER.TXT"), ReadFile(strFile));
            ExpectClean(strAfter);
            // The history as it was: no step of the failed command, nothing reverted.
            EXPECT_EQ(RunCli({"history", "--json", strBank}, options).strOut, strHistoryBefore);
            EXPECT_EQ(
                ImageTool(m_dir, {"sh", "-c", "ls -a '" + strFolder + "' | grep -c tavrel"}).strOut,
                "0\n");

            // The same command now works.
            const CliResult again = run(command.args, options);
            ASSERT_EQ(again.nStatus, 0) << again.strOut << again.strErr;
            const std::string strOut = m_dir.Path("result.arr");
            WriteFile(strOut, Get(strImage, "BANK.ARR"));
            const CliResult list = RunCli({"list", "--json", strOut});
            ASSERT_EQ(list.nStatus, 0) << list.strErr;
            EXPECT_EQ(Json::parse(list.strOut)[0]["records"][0]["name"], command.pszExpected);
            ExpectClean(strImage);
        }
}

// The temporary images in the image's folder, as a rebuild names them.
std::vector<std::string> RebuildTemporaries(const std::string& strFolder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(strFolder))
    {
        const std::string strName = entry.path().filename().string();
        if (strName.rfind(".disk.img.", 0) == 0)
            names.push_back(strName);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A rebuild killed after its temporary image was made leaves it beside the image; the next edit
// of that image removes it, and only it: not one a live process of a killed rebuild still holds
// open, nor files of other names.
TEST_P(CliImageTest, TheNextEditRemovesWhatAKilledRebuildLeft)
{
    ToolStandIns standIns(m_dir);
    const std::string strFolder = m_dir.Path("stick");
    std::filesystem::create_directories(strFolder);
    const std::string strImage = strFolder + "/disk.img";
    std::filesystem::rename(MakeImage(), strImage);
    const std::vector<std::string> others = {".disk.img.ABCDEFG", ".disk.img.ABC-EF",
                                             ".other.img.ABCDEF", "disk.img.ABCDEF"};
    for (const std::string& strName : others)
        WriteFile(strFolder + "/" + strName, Bytes{'x'});
    CliRunOptions killed;
    killed.environment = {"PATH=" + standIns.Path()};
    const std::string strBank = strImage + "::BANK.ARR";
    // Killed as the new bank goes into the copy; the stand-in (a tool of the rebuild, holding
    // the copy open) ends with it.
    const std::string strAtPut = "case \"$*\" in *'-o -i /dev/fd/3'*) kill -9 $PPID; ";
    standIns.Arm(strAtPut + "exit 9;; esac");
    ASSERT_EQ(RunCli({"rename", strBank, "0", "Killed"}, killed).nStatus, 128 + SIGKILL);
    const std::vector<std::string> left = RebuildTemporaries(strFolder);
    ASSERT_EQ(left.size(), 3u); // the killed rebuild's and two of other names
    // Killed again, the stand-in living on with the copy open until it is let go.
    standIns.Arm(strAtPut + "while [ ! -e \"$d/release\" ]; do sleep 0.05; done; exec 3>&-; "
                            ": > \"$d/gone\"; exit 9;; esac");
    ASSERT_EQ(RunCli({"rename", strBank, "0", "Killed"}, killed).nStatus, 128 + SIGKILL);
    std::vector<std::string> held = RebuildTemporaries(strFolder);
    ASSERT_EQ(held.size(), 3u) << "the first rebuild's copy was removed by the second";
    std::vector<std::string> live;
    std::set_difference(held.begin(), held.end(), left.begin(), left.end(),
                        std::back_inserter(live));
    ASSERT_EQ(live.size(), 1u);

    ASSERT_EQ(RunCli({"rename", strBank, "0", "First"}).nStatus, 0);
    std::vector<std::string> kept = {".disk.img.ABC-EF", ".disk.img.ABCDEFG", live[0]};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(RebuildTemporaries(strFolder), kept);
    std::ofstream(m_dir.Path("standins/release")).close();
    while (!std::filesystem::exists(m_dir.Path("standins/gone")))
        usleep(20000);
    ASSERT_EQ(RunCli({"rename", strBank, "0", "Second"}).nStatus, 0);
    EXPECT_EQ(RebuildTemporaries(strFolder),
              (std::vector<std::string>{".disk.img.ABC-EF", ".disk.img.ABCDEFG"}));
    for (const std::string& strName : others)
        EXPECT_TRUE(std::filesystem::exists(strFolder + "/" + strName)) << strName;
    EXPECT_EQ(Get(strImage, "BANK.ARR"), PlainResult({"rename", "0", "Second"}));
    ExpectClean(strImage);
}

// The files of strFolder whose names begin with a dot, sorted.
std::vector<std::string> DotFiles(const std::string& strFolder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(strFolder))
    {
        const std::string strName = entry.path().filename().string();
        if (strName[0] == '.')
            names.push_back(strName);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The same for images whose names are long: up to 247 bytes the copy is "." + the name + "." and
// six letters or digits, beyond that its name keeps the start of the image's name and adds a
// hash of all of it. The next edit removes its image's copy, and neither the copy of another
// image whose name begins the same nor names that only look like a copy.
TEST_P(CliImageTest, TheNextEditRemovesWhatAKilledRebuildOfALongNamedImageLeft)
{
    ToolStandIns standIns(m_dir);
    CliRunOptions killed;
    killed.environment = {"PATH=" + standIns.Path()};
    standIns.Arm("case \"$*\" in *'-o -i /dev/fd/3'*) kill -9 $PPID; exit 9;; esac");
    struct Case
    {
        const char* pszWhat;
        std::string strName, strOther;
    };
    const std::vector<Case> cases = {
        {"the longest name copied whole", std::string(243, 'a') + ".img",
         std::string(243, 'a') + ".ima"},
        {"the shortest name cut", std::string(244, 'a') + ".img", std::string(244, 'a') + ".ima"},
        {"a cut inside a character",
         std::string(229, 'b') + "\xC3\xA9" + std::string(16, 'b') + ".img",
         std::string(229, 'b') + "\xC3\xA9" + std::string(16, 'b') + ".ima"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.pszWhat);
        const std::string strFolder = m_dir.Path("long");
        std::filesystem::remove_all(strFolder);
        std::filesystem::create_directories(strFolder);
        const std::string strImage = strFolder + "/" + test.strName;
        const std::string strOther = strFolder + "/" + test.strOther;
        std::filesystem::rename(MakeImage(), strImage);
        std::filesystem::rename(MakeImage(), strOther);
        // A killed rebuild of each leaves its copy.
        ASSERT_EQ(RunCli({"rename", strImage + "::BANK.ARR", "0", "Killed"}, killed).nStatus,
                  128 + SIGKILL);
        const std::vector<std::string> left = DotFiles(strFolder);
        ASSERT_EQ(left.size(), 1u);
        const std::string& strCopy = left[0];
        EXPECT_LE(strCopy.size(), static_cast<std::size_t>(NAME_MAX));
        ASSERT_EQ(RunCli({"rename", strOther + "::BANK.ARR", "0", "Killed"}, killed).nStatus,
                  128 + SIGKILL);
        std::vector<std::string> kept = DotFiles(strFolder);
        ASSERT_EQ(kept.size(), 2u);
        kept.erase(std::find(kept.begin(), kept.end(), strCopy));
        // Names that only look like its copy: a sign that is no letter, a letter short.
        for (const std::string& strName :
             {strCopy.substr(0, strCopy.size() - 1) + "-", strCopy.substr(0, strCopy.size() - 1)})
        {
            WriteFile(strFolder + "/" + strName, Bytes{'x'});
            kept.push_back(strName);
        }
        std::sort(kept.begin(), kept.end());

        const CliResult edit = RunCli({"rename", strImage + "::BANK.ARR", "0", "First"});
        ASSERT_EQ(edit.nStatus, 0) << edit.strErr;
        EXPECT_EQ(DotFiles(strFolder), kept);
        EXPECT_EQ(Get(strImage, "BANK.ARR"), PlainResult({"rename", "0", "First"}));
        ExpectClean(strImage);
    }
}

// Where the second copy of an image's FAT begins, from minfo: FAT12/16 give the FAT's length
// in "sectors per fat", FAT32 in "Big fatlen".
long long SecondFatAt(const std::string& strInfo)
{
    const auto after = [&](const std::string& strLabel) {
        const std::size_t nAt = strInfo.find(strLabel);
        return nAt == std::string::npos ? -1LL
                                        : std::atoll(strInfo.c_str() + nAt + strLabel.size());
    };
    long long nFat = after("sectors per fat:");
    if (nFat == 0)
        nFat = after("Big fatlen=");
    return (after("reserved (boot) sectors:") + nFat) * after("sector size:");
}

// FAT12, FAT16 and FAT32 images alike: an edit gives a clean file system with the bank read back as
// written; an image whose copies of the FAT differ is refused as damaged, and a rebuild whose
// copies differ is never put in place of the image.
TEST_P(CliImageTest, EveryRebuildIsASoundFileSystem)
{
    ToolStandIns standIns(m_dir);
    struct Format
    {
        const char* pszName;
        std::vector<std::string> mformat; // the image's path and "::" follow
    };
    const std::vector<Format> formats = {
        {"FAT12", {"mformat", "-C", "-f", "1440", "-i"}},
        {"FAT16", {"mformat", "-C", "-T", "16384", "-h", "2", "-s", "32", "-c", "1", "-i"}},
        // The smallest FAT32 file system: 65525 clusters of one sector (a sparse file).
        {"FAT32", {"mformat", "-F", "-C", "-T", "69000", "-h", "2", "-s", "32", "-c", "1", "-i"}},
    };
    const Bytes expected = PlainResult({"rename", "0", "Sound"});
    for (const Format& format : formats)
    {
        SCOPED_TRACE(format.pszName);
        const std::string strImage = m_dir.Path("disk.img");
        std::filesystem::remove(strImage);
        std::vector<std::string> args = format.mformat;
        args.insert(args.end(), {strImage, "::"});
        ASSERT_EQ(ImageTool(m_dir, args).nStatus, 0);
        const std::string strInfo = ImageTool(m_dir, {"minfo", "-i", strImage, "::"}).strOut;
        ASSERT_NE(strInfo.find(std::string("disk type=\"") + format.pszName), std::string::npos)
            << strInfo;
        m_strBank = SampleBank(Layout()).WriteTo(m_dir, "sample.arr");
        Put(strImage, m_strBank, "BANK.ARR");
        const std::string strBank = strImage + "::BANK.ARR";
        const CliResult edit = RunCli({"rename", strBank, "0", "Sound"});
        ASSERT_EQ(edit.nStatus, 0) << edit.strErr;
        EXPECT_EQ(Get(strImage, "BANK.ARR"), expected);
        ExpectClean(strImage);

        // A byte of the second FAT made to differ from the first, in the image or in the copy a
        // rebuild makes (after the bank went into it).
        const long long nAt = SecondFatAt(strInfo) + 100;
        const std::string strDamage =
            "printf '\\377' | dd of=/dev/fd/3 bs=1 seek=" + std::to_string(nAt) +
            " conv=notrunc 2>/dev/null";
        standIns.Arm("case \"$*\" in *'-o -i /dev/fd/3'*) /usr/bin/mcopy \"$@\"; s=$?; " +
                     strDamage + "; exit $s;; esac");
        CliRunOptions damaging;
        damaging.environment = {"PATH=" + standIns.Path()};
        const Bytes before = ReadFile(strImage);
        const CliResult rebuilt = RunCli({"rename", strBank, "0", "Damaged"}, damaging);
        EXPECT_EQ(rebuilt.nStatus, 5) << rebuilt.strErr;
        EXPECT_NE(rebuilt.strErr.find("copies of the FAT differ"), std::string::npos)
            << rebuilt.strErr;
        EXPECT_EQ(ReadFile(strImage), before);
        EXPECT_TRUE(RebuildTemporaries(m_dir.Path("")).empty());

        ASSERT_EQ(
            ImageTool(m_dir, {"sh", "-c", "exec 3<>'" + strImage + "'; " + strDamage}).nStatus, 0);
        const Bytes damaged = ReadFile(strImage);
        const CliResult refused = RunCli({"rename", strBank, "0", "Damaged"});
        EXPECT_EQ(refused.nStatus, 3) << refused.strErr;
        EXPECT_NE(refused.strErr.find("copies of the FAT differ"), std::string::npos)
            << refused.strErr;
        EXPECT_EQ(ReadFile(strImage), damaged);
        EXPECT_EQ(RunCli({"list", strBank}).nStatus, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CliImageTest, kBothLayouts, LayoutName);

} // namespace
