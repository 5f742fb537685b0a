// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Disk images for tests, made, read and checked with mtools and dosfstools themselves (mformat,
// mcopy, mdir, fsck.fat), as another program would: what Tavrel wrote is read back by the tools,
// not by Tavrel.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bank_builder.h"

namespace tavrel::test
{

struct ToolResult
{
    int nStatus = -1;   // 128 plus the signal for a tool killed by one; -1 when it did not start
    std::string strOut; // standard output and error together
};

// Runs a program of mtools or dosfstools, or any other (args[0], found on PATH), with a home of
// dir's own, so that no ~/.mtoolsrc of the machine takes part; standard input empty.
inline ToolResult ImageTool(const TempDir& dir, const std::vector<std::string>& args)
{
    const std::string strHome = dir.Path("tool-home");
    std::filesystem::create_directories(strHome);
    const std::string strOut = dir.Path("tool-output");
    std::vector<std::string> envText = {"HOME=" + strHome, "LC_ALL=C",
                                        std::string("PATH=") + std::getenv("PATH")};
    std::vector<std::string> argText(args);
    const auto Pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> pointers(texts.size() + 1, nullptr);
        for (std::size_t i = 0; i < texts.size(); ++i)
            pointers[i] = texts[i].data();
        return pointers;
    };
    std::vector<char*> env = Pointers(envText);
    std::vector<char*> argv = Pointers(argText);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t nPid = -1;
    ToolResult result;
    if (posix_spawnp(&nPid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0)
    {
        int nStatus = 0;
        waitpid(nPid, &nStatus, 0);
        result.nStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    const Bytes output = ReadFile(strOut);
    result.strOut.assign(output.begin(), output.end());
    return result;
}

// An empty FAT image of nKiB (720 or 1440) made by mformat at strImage.
inline ToolResult FormatImage(const TempDir& dir, const std::string& strImage, int nKiB = 1440)
{
    return ImageTool(dir, {"mformat", "-C", "-f", std::to_string(nKiB), "-i", strImage, "::"});
}

// mcopy puts the file strFile into strImage as strName, replacing a file of that name.
inline ToolResult PutIntoImage(const TempDir& dir, const std::string& strImage,
                               const std::string& strFile, const std::string& strName)
{
    return ImageTool(dir, {"mcopy", "-o", "-i", strImage, strFile, "::" + strName});
}

// The file strName of strImage as mcopy reads it out; empty when it cannot.
inline Bytes GetFromImage(const TempDir& dir, const std::string& strImage,
                          const std::string& strName)
{
    const std::string strOut = dir.Path("got");
    std::filesystem::remove(strOut);
    if (ImageTool(dir, {"mcopy", "-n", "-i", strImage, "::" + strName, strOut}).nStatus != 0)
        return {};
    return ReadFile(strOut);
}

// fsck.fat -n over strImage: status 0 when it finds nothing to repair.
inline ToolResult CheckImage(const TempDir& dir, const std::string& strImage)
{
    return ImageTool(dir, {"fsck.fat", "-n", strImage});
}

} // namespace tavrel::test
