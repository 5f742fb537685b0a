// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The one way a whole file is replaced: the new content goes into a temporary file made in the
// target's folder, through a handle on that folder, so that the check of the target and the
// rename over it see the same folder whatever happens to the path meanwhile. The temporary file
// is synced, renamed over the target within the folder (renameat) and the folder is synced
// after. A kill at any moment leaves the old file or the new one; a failure before the rename
// removes the temporary file.
//
// Used for every whole-file write: the bank writer's all-or-nothing change, Save As and the
// editor's PDF output.

struct ReplaceReport
{
    int nError = 0;         // errno of the failing system call, or 0
    bool bNoSpace = false;  // the failure was a full disk or quota
    bool bReplaced = false; // the rename took place (the target holds the new file)
    // One sentence for the user: what failed and why; after the rename, whether only the
    // folder's sync failed (the new file may then not survive a crash).
    std::string strMessage;
};

// How the target's last path component is treated.
enum class ReplaceLinks
{
    // A symbolic link at the target is refused (O_NOFOLLOW on the target).
    kRefuse,
    // A symbolic link at the target stays a link and the file it leads to is replaced; every link
    // of the chain must pass the shared-folder rule (a link another user made in a sticky folder
    // that everyone may write to is refused). A link that leads nowhere has its file made.
    kFollowSafe,
};

class CFileReplacer
{
public:
    CFileReplacer() = default;
    // Removes the temporary file unless Commit renamed it into place; closes every handle.
    ~CFileReplacer();
    CFileReplacer(const CFileReplacer&) = delete;
    CFileReplacer& operator=(const CFileReplacer&) = delete;

    // Opens the folder of strTargetPath one component at a time through folder handles
    // (openat with O_NOFOLLOW), following the links of the folders on the way as open would but
    // each only when it passes the shared-folder rule, whatever the system's own setting of
    // that rule; then resolves the target in it as eLinks says (at most 40 links in all; a
    // link's text is read with readlinkat and its folder opened, the same way, relative to the
    // link's folder). Then makes the temporary file (mode 0600) in the folder reached, with a
    // name of at most NAME_MAX bytes whatever the target's name (a long name is cut and a hash
    // of it added). A target that exists must be a regular file (never a pipe, a device, a
    // folder). 1: Fd() is the new, empty file to fill. 0: the report says why; nothing was
    // made.
    int Begin(const std::string& strTargetPath, ReplaceLinks eLinks, ReplaceReport& report);

    // The temporary file's descriptor (read-write), or -1 before Begin.
    int Fd() const;
    // The existing target, opened read-only (O_NOFOLLOW) through the folder handle, or -1 when
    // there was none. A target this user may not read is held as an O_PATH handle (fstat only).
    int TargetFd() const;
    // The handle on the folder the target was resolved in (the last link's folder), and the
    // target's name in it; -1 and empty before Begin.
    int FolderFd() const;
    const std::string& TargetName() const;

    // Gives the temporary file the identity of the file behind nFromFd (which may be an O_PATH
    // handle): the owner where permitted, else the group at least (a group that cannot be given
    // refuses), every extended attribute listed (POSIX ACLs, security labels, user attributes),
    // and last the mode as stored (& 07777; never an ACL's mask in place of the group bits). An
    // attribute that cannot be set refuses with the reason (0); the caller then writes nothing.
    // One removed between listing and reading is skipped.
    int CopyIdentityFrom(int nFromFd, ReplaceReport& report);

    // Syncs the temporary file, renames it over the target within the folder and syncs the
    // folder. 1: replaced and synced. 0: the report says why; bReplaced tells whether the
    // rename happened (only the folder's sync failed).
    int Commit(ReplaceReport& report);

private:
    // Removes the temporary file unless it was renamed into place and closes every handle.
    void Abandon();

    std::string m_strTargetPath; // as given, for the messages
    int m_nFolderFd = -1;
    int m_nTempFd = -1;
    int m_nTargetFd = -1;
    std::string m_strTempName;   // in the folder
    std::string m_strTargetName; // in the folder, after links were resolved
    bool m_bCommitted = false;
};

// The start of the name CFileReplacer gives the temporary file for a target named strName,
// before the "." and six letters or digits it adds: "." + the name, or, for a name too long for
// that, "." + its start (cut between UTF-8 characters) + "~" + sixteen hex digits of a hash of
// the whole name. For the cleanups that recognise what a killed replacement left.
std::string ReplacementStem(const std::string& strName);
