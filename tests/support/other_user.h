// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace tavrel::test
{

// Runs work in a child process that has given up root's rights for those of the user "nobody",
// so that file modes bind it; gives what work returned. Only root can do this: -1, with
// strWhyNot saying why, when the rights cannot be taken (not root, no such user) or the child
// gave no result. The child ends without running the test's destructors or exit handlers.
inline int RunAsNobody(const std::function<int()>& work, std::string& strWhyNot)
{
    const passwd* pUser = getpwnam("nobody");
    if (pUser == nullptr)
    {
        strWhyNot = "there is no user \"nobody\"";
        return -1;
    }
    const uid_t nUser = pUser->pw_uid;
    const gid_t nGroup = pUser->pw_gid;
    int anPipe[2];
    if (pipe(anPipe) != 0)
    {
        strWhyNot = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    const pid_t nChild = fork();
    if (nChild == 0)
    {
        close(anPipe[0]);
        int anReply[2] = {0, 0}; // errno of taking the rights, work's result
        if (setgroups(0, nullptr) != 0 || setgid(nGroup) != 0 || setuid(nUser) != 0)
            anReply[0] = errno != 0 ? errno : EPERM;
        else
            anReply[1] = work();
        const ssize_t nWritten = write(anPipe[1], anReply, sizeof anReply);
        _exit(nWritten == static_cast<ssize_t>(sizeof anReply) ? 0 : 1);
    }
    close(anPipe[1]);
    int anReply[2] = {-1, -1};
    const ssize_t nRead = nChild > 0 ? read(anPipe[0], anReply, sizeof anReply) : -1;
    close(anPipe[0]);
    if (nChild < 0)
    {
        strWhyNot = std::string("fork: ") + std::strerror(errno);
        return -1;
    }
    waitpid(nChild, nullptr, 0);
    if (nRead != static_cast<ssize_t>(sizeof anReply))
    {
        strWhyNot = "the child process gave no result";
        return -1;
    }
    if (anReply[0] != 0)
    {
        strWhyNot =
            std::string("the rights of \"nobody\" cannot be taken: ") + std::strerror(anReply[0]);
        return -1;
    }
    return anReply[1];
}

} // namespace tavrel::test
