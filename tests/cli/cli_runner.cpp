// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/cli/cli_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrel::test
{

namespace
{

// An unnamed temporary file that collects one output stream of the child.
int MakeCapture()
{
    // mkstemp writes the name it chose over the six X, so the template has to be a writable array.
    char szTemplate[] = "/tmp/tavrel-cli-test-XXXXXX";
    const int nFile = mkstemp(szTemplate);
    // With its name gone the file is reachable through its descriptor alone, and it vanishes when
    // the last one is closed, even if the test dies.
    if (nFile >= 0)
        unlink(szTemplate);
    return nFile;
}

std::string ReadCapture(int nFile)
{
    std::string strText;
    // The child wrote through duplicates of this descriptor, which share one file offset, so that
    // offset now stands where the output ended.
    lseek(nFile, 0, SEEK_SET);
    char buffer[4096];
    ssize_t nRead = 0;
    while ((nRead = read(nFile, buffer, sizeof buffer)) > 0)
        strText.append(buffer, static_cast<std::size_t>(nRead));
    close(nFile);
    return strText;
}

} // namespace

// Output goes to files and not pipes, so a child that writes much cannot block while the parent
// waits for it; both files are read after it ends. nStatus stays -1 when the child could not be
// started or waited for.
CliResult RunCli(const std::vector<std::string>& args, const CliRunOptions& options)
{
    CliResult result;
    const int nOut = MakeCapture();
    const int nErr = MakeCapture();
    if (nOut < 0 || nErr < 0)
    {
        result.strErr = "cannot make capture files";
        return result;
    }

    std::vector<std::string> argv = options.wrapper;
    argv.push_back(TAVREL_CLI);
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv, which must not change between here and execvp.
    std::vector<char*> argvPointers;
    for (std::string& strArg : argv)
        argvPointers.push_back(strArg.data());
    argvPointers.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t nChild = fork();
    if (nChild == 0)
    {
        dup2(nOut, STDOUT_FILENO);
        dup2(nErr, STDERR_FILENO);
        const int nNull = open("/dev/null", O_RDONLY);
        if (nNull >= 0)
            dup2(nNull, STDIN_FILENO);
        for (const std::string& strSetting : options.environment)
        {
            const std::size_t nEquals = strSetting.find('=');
            if (nEquals != std::string::npos)
                setenv(strSetting.substr(0, nEquals).c_str(),
                       strSetting.substr(nEquals + 1).c_str(), 1);
        }
        if (options.nFileSizeLimit >= 0)
        {
            const rlimit limit{static_cast<rlim_t>(options.nFileSizeLimit),
                               static_cast<rlim_t>(options.nFileSizeLimit)};
            // An ignored signal stays ignored across execvp, so a write past the limit fails
            // instead of killing the program. The limit holds for the capture files too.
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(126);
        }
        const auto Limit = [](int nResource, long nValue) {
            const rlimit limit{static_cast<rlim_t>(nValue), static_cast<rlim_t>(nValue)};
            if (setrlimit(nResource, &limit) != 0)
                _exit(126);
        };
        if (options.nAddressSpaceLimit >= 0 && !kAddressSanitizer)
            Limit(RLIMIT_AS, options.nAddressSpaceLimit);
        if (options.nOpenFileLimit >= 0)
            Limit(RLIMIT_NOFILE, options.nOpenFileLimit);
        // The groups go first and the user last, since a process that has given up root may no
        // longer change its groups.
        if (options.nUser >= 0 &&
            (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.nGroup)) != 0 ||
             setuid(static_cast<uid_t>(options.nUser)) != 0))
            _exit(126);
        execvp(argvPointers[0], argvPointers.data());
        // Reached when execvp failed; 126 above marks a limit or user that could not be set. The
        // test sees either as nStatus.
        _exit(127);
    }
    if (nChild < 0)
    {
        result.strErr = "fork failed";
        return result;
    }
    int nWaitStatus = 0;
    rusage usage{};
    while (wait4(nChild, &nWaitStatus, 0, &usage) < 0)
    {
        if (errno != EINTR)
        {
            result.strErr = "waitpid failed";
            return result;
        }
    }
    if (WIFEXITED(nWaitStatus))
        result.nStatus = WEXITSTATUS(nWaitStatus);
    else if (WIFSIGNALED(nWaitStatus))
        result.nStatus = 128 + WTERMSIG(nWaitStatus);
    result.nPeakKib = usage.ru_maxrss;
    result.strOut = ReadCapture(nOut);
    result.strErr = ReadCapture(nErr);
    return result;
}

} // namespace tavrel::test
