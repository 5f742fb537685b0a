// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

class DocumentView;

// What the editor's document needs of a document/view framework: a path name, a title and a
// modified flag; the new, open and save hooks with the framework's own base steps; and the
// views to update. Needs no window system. Paths are local 8-bit byte strings.
class DocumentBase
{
public:
    // The title of a document that names no file.
    static constexpr const char* kUntitled = "Untitled";

    DocumentBase();
    virtual ~DocumentBase();
    DocumentBase(const DocumentBase&) = delete;
    DocumentBase& operator=(const DocumentBase&) = delete;

    // The file the document was opened from or last saved as; empty for an untitled document.
    const std::string& GetPathName() const;
    // Sets the path name and makes TitleFor it the title.
    void SetPathName(const std::string& strPathName);
    const std::string& GetTitle() const;
    void SetTitle(const std::string& strTitle);
    int IsModified() const;
    void SetModifiedFlag(int bModified = 1);

    // Views are not owned; a view removes itself before it goes.
    void AddView(DocumentView* pView);
    void RemoveView(DocumentView* pView);
    // Calls OnUpdate of every view but pSender.
    void UpdateAllViews(DocumentView* pSender);

    // The framework's commands. Each runs the matching hook below and the steps around it.
    // NewDocument: OnNewDocument, then updates the views. 1 when the hook gave 1.
    int NewDocument();
    // OnOpenDocument; on 1 the path name becomes OpenedPathName(pszPath) and the document is
    // unmodified. The views are updated either way. 1 when the hook gave 1.
    int OpenDocumentFile(const char* pszPath);
    // OnSaveDocument; on 1 the path name becomes pszPath and the document is unmodified, on 0
    // the document keeps its name. 1 when the hook gave 1.
    int SaveDocument(const char* pszPath);

    // The hooks. The base OnNewDocument forgets the path name, makes the title kUntitled and
    // clears the modified flag; always 1.
    virtual int OnNewDocument();
    // The base open: 1 when pszPath names a file this user may read (it is asked, not opened);
    // otherwise it shows a message naming the file and the system's reason and gives 0.
    virtual int OnOpenDocument(const char* pszPath);
    // Writes the document to pszPath: 1 on success, 0 when nothing was saved.
    virtual int OnSaveDocument(const char* pszPath) = 0;

protected:
    // The path name an open of pszPath that succeeded gives the document; pszPath here.
    virtual std::string OpenedPathName(const char* pszPath) const;
    // The title of a document named strPathName: its file name here.
    virtual std::string TitleFor(const std::string& strPathName) const;

private:
    std::string m_strPathName;
    std::string m_strTitle;
    int m_bModified;
    std::vector<DocumentView*> m_views;
};

// A view of a document, told when the document has changed.
class DocumentView
{
public:
    virtual ~DocumentView() = default;
    // The document asks for a full redraw; pSender is the view that caused the change, if any.
    virtual void OnUpdate(DocumentView* pSender) = 0;
};
