// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program under measurement, started as a process of its own: what a benchmark's loop
// does for each iteration is to start it and wait for it, with everything else prepared once.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace tavrel::bench
{

class ChildProcess
{
public:
    // strings.front() is the program, found through PATH when it names no folder; the rest are
    // its arguments. Its standard error goes to /dev/null, and so does its standard output
    // unless nOutput is a descriptor (nCloseInChild, when given, is closed in the child).
    explicit ChildProcess(std::vector<std::string> strings, int nOutput = -1,
                          int nCloseInChild = -1)
        : m_strings(std::move(strings))
    {
        for (std::string& strArgument : m_strings)
            m_argv.push_back(strArgument.data());
        m_argv.push_back(nullptr);
        posix_spawn_file_actions_init(&m_actions);
        if (nOutput >= 0)
            posix_spawn_file_actions_adddup2(&m_actions, nOutput, 1);
        else
            posix_spawn_file_actions_addopen(&m_actions, 1, "/dev/null", O_WRONLY, 0);
        if (nCloseInChild >= 0)
            posix_spawn_file_actions_addclose(&m_actions, nCloseInChild);
        posix_spawn_file_actions_addopen(&m_actions, 2, "/dev/null", O_WRONLY, 0);
    }
    ~ChildProcess() { posix_spawn_file_actions_destroy(&m_actions); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The child's process id, or -1 when it could not be started.
    pid_t Start()
    {
        pid_t pid = 0;
        return posix_spawnp(&pid, m_argv.front(), &m_actions, nullptr, m_argv.data(), environ) == 0
                   ? pid
                   : -1;
    }
    // 1 when the child pid exited with status 0; pUsage, when given, receives its resources.
    static int Wait(pid_t pid, struct rusage* pUsage = nullptr)
    {
        int nStatus = 0;
        struct rusage usage = {};
        if (pid < 0 || wait4(pid, &nStatus, 0, &usage) != pid)
            return 0;
        if (pUsage != nullptr)
            *pUsage = usage;
        return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0 ? 1 : 0;
    }
    // Start, then Wait.
    int Run(struct rusage* pUsage = nullptr) { return Wait(Start(), pUsage); }

private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_argv;
    posix_spawn_file_actions_t m_actions;
};

} // namespace tavrel::bench
