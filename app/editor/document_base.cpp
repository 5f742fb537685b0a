// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/document_base.h"
#include "app/editor/local_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/editor/message_sink.h"

// Keeps a document's path, title and modified flag, and runs the new, open and save commands
// around virtual hooks. Each command calls its hook first and takes over a new path only once the
// hook has succeeded, so a refused open or save leaves the old name. New and open then notify the
// registered views, which by then read the final state.
DocumentBase::DocumentBase() : m_strTitle(kUntitled), m_bModified(0) {}

DocumentBase::~DocumentBase() = default;

const std::string& DocumentBase::GetPathName() const
{
    return m_strPathName;
}

void DocumentBase::SetPathName(const std::string& strPathName)
{
    m_strPathName = strPathName;
    SetTitle(TitleFor(strPathName));
}

std::string DocumentBase::TitleFor(const std::string& strPathName) const
{
    const std::size_t nSlash = strPathName.rfind('/');
    // "/banks/a.bnk" gives "a.bnk"; a path without a slash is its own title.
    return nSlash == std::string::npos ? strPathName : strPathName.substr(nSlash + 1);
}

std::string DocumentBase::OpenedPathName(const char* pszPath) const
{
    return pszPath;
}

const std::string& DocumentBase::GetTitle() const
{
    return m_strTitle;
}

void DocumentBase::SetTitle(const std::string& strTitle)
{
    m_strTitle = strTitle;
}

int DocumentBase::IsModified() const
{
    return m_bModified;
}

void DocumentBase::SetModifiedFlag(int bModified)
{
    m_bModified = bModified ? 1 : 0;
}

void DocumentBase::AddView(DocumentView* pView)
{
    // A view registered twice is kept once, so it gets one OnUpdate per change.
    if (pView != nullptr && std::find(m_views.begin(), m_views.end(), pView) == m_views.end())
        m_views.push_back(pView);
}

void DocumentBase::RemoveView(DocumentView* pView)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), pView), m_views.end());
}

void DocumentBase::UpdateAllViews(DocumentView* pSender)
{
    // OnUpdate must not add or remove views: that would invalidate this loop's iterators.
    for (DocumentView* pView : m_views)
    {
        if (pView != pSender)
            pView->OnUpdate(pSender);
    }
}

int DocumentBase::NewDocument()
{
    const int nResult = OnNewDocument() ? 1 : 0;
    UpdateAllViews(nullptr);
    return nResult;
}

int DocumentBase::OpenDocumentFile(const char* pszPath)
{
    // A null path counts as a failed open and never reaches the hook.
    const int nResult = pszPath != nullptr && OnOpenDocument(pszPath) ? 1 : 0;
    if (nResult)
    {
        SetPathName(OpenedPathName(pszPath));
        SetModifiedFlag(0);
    }
    UpdateAllViews(nullptr);
    return nResult;
}

int DocumentBase::SaveDocument(const char* pszPath)
{
    if (pszPath == nullptr || !OnSaveDocument(pszPath))
        return 0;
    SetPathName(pszPath);
    SetModifiedFlag(0);
    return 1;
}

int DocumentBase::OnNewDocument()
{
    // Cleared directly, since SetPathName would derive the title from the empty path.
    m_strPathName.clear();
    SetTitle(kUntitled);
    SetModifiedFlag(0);
    return 1;
}

int DocumentBase::OnOpenDocument(const char* pszPath)
{
    if (pszPath == nullptr)
        return 0;
    // Asking whether the file can be read, rather than opening it, spares a third open of a
    // bank that the registry and the bank file open right after.
    if (::access(pszPath, R_OK) != 0)
    {
        // Copied at once, because the calls that build the message may overwrite errno.
        const int nError = errno;
        ShowMessage(LocalArgs(LocalText("DocumentBase", "Cannot open %1.\n%2"),
                              {pszPath, std::strerror(nError)}));
        return 0;
    }
    SetModifiedFlag(0);
    return 1;
}
