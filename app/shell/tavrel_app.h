// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/editor/template_dialog.h"
#include "app/shell/command_line.h"
#include "app/shell/recent_file_list.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class BankWatcher;
class CMainFrame;
class CSetListWindow;
class CTavrelDoc;
class LockKeyMonitor;
class QPrinter;
class ShellDialogs;
class ShellOpenServer;
class ShellProfile;

// The About box, from template 100: the application icon, "Tavrel Version 1.0", the notice
// line and OK, which assistive technology names "OK".
class CAboutDlg : public TemplateDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* pParent = nullptr);
    ~CAboutDlg() override;
};

// The application: the profile, the one document, the one main window with its view, the
// recent-file list, the desktop's open requests, and the file, print and About commands.
class CTavrelApp : public QObject
{
    Q_OBJECT

public:
    // Needs a QApplication. Routes the editor's messages and questions to message boxes (to
    // standard error when printing from the command line); a test may put its own receivers
    // in place afterwards (SetMessageSink, SetQuestionSink).
    CTavrelApp();
    // Writes the recent-file list to the profile; the frame and its view go before the
    // document, which closes its bank.
    ~CTavrelApp() override;
    CTavrelApp(const CTavrelApp&) = delete;
    CTavrelApp& operator=(const CTavrelApp&) = delete;

    // Replaces the file and print dialogs (before InitInstance); the application owns them.
    void SetDialogs(std::unique_ptr<ShellDialogs> pDialogs);

    // Start-up: the profile and recent files, a hand-over to a running instance, the document
    // with its frame and view, the channel for the desktop's open requests, what command asks
    // for, and the window shown; the window icon and the toolbar's pictures follow the first
    // paint. 1: the
    // program is to run its event loop with the window shown. 0: it is to end at once with
    // ExitCode(): 0 after a print or a hand-over to a running instance, 1 when the named bank
    // could not be opened (the user has been told), printing failed, or the main window could
    // not be created.
    int InitInstance(const ShellCommand& command);
    int ExitCode() const { return m_nExitCode; }

    // The commands.
    void OnAppAbout();
    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    void OnFileSaveAs();
    void OnFilePrint();
    // File > New Bank...: asks where, writes a bank with the open bank's header and as many
    // arrangements (each its first with the name cleared), and opens it.
    void OnFileNewBank();
    // File > Print Set List...: the set list of the selection (or every arrangement), in a
    // print preview.
    void OnFilePrintList();
    // View > Set List...: shows the Set List window (made at first use) and gives it the
    // keyboard; a bank it builds is opened.
    CSetListWindow* OnViewSetList();
    // Edit > Add to Set List: the grid's selection (or the current arrangement) at the end of
    // the set list, which is shown.
    void OnEditAddToSetList();
    void OnOpenRecentFile(int nIndex);
    // Starts another Tavrel without a file, with a window of its own; the desktop's open
    // requests keep going to this one. 1: started. 0: the user has been told why not.
    int OnWindowNew();
    // The program OnWindowNew starts; this program's own executable unless set.
    void SetNewWindowProgram(const QString& strProgram) { m_strNewWindowProgram = strProgram; }

    // Opens strPath in the one document as Open does. Naming the bank that is open already
    // (the very file it holds, not one that replaced it) only brings the window forward. 1: the
    // bank is open. 0: the user has been told why not; the bank that was open before has been
    // let go and the document is untitled, as after New.
    int OpenDocumentFile(const QString& strPath);
    // Prints the grid as the view shows it on printer, without a dialog. 1: printed. 0: the
    // user has been told why not.
    int PrintView(QPrinter& printer);
    // The same page as a PDF at strOutput, laid out as printer's page, made in memory and
    // replacing strOutput as a whole (model/file_replace.h); a failure is shown.
    int PrintViewToPdf(const QPrinter& printer, const QString& strOutput);
    // The set list of the open bank (command's range, type size, columns and title) as a PDF
    // at the command's output, replacing it as a whole; a failure is shown.
    int PrintListToPdf(const ShellCommand& command);

    const RecentFileList& GetRecentFiles() const { return m_recentFiles; }
    CTavrelDoc* GetDocument() const { return m_pDocument.get(); }
    CMainFrame* GetMainFrame() const { return m_pMainFrame.get(); }

private:
    // The steps of InitInstance, in order.
    void ReadProfile();
    int HandOverToRunningInstance(const ShellCommand& command);
    int CreateMainFrame(const ShellCommand& command);
    int ProcessCommandLine(const ShellCommand& command);
    void ServeShellOpen(const ShellCommand& command);
    void ShowMainFrame();

    int PrintFromCommandLine(const ShellCommand& command);
    void AddToRecentFiles(const QString& strPath);
    void RecentFilesChanged();
    // Puts the recent-file list into the profile when it differs from what the profile holds.
    void PutRecentFilesInProfile();
    void OnShellOpen(const QString& strPath, const QString& strToken);
    void OnShellRaise(const QString& strToken);

    std::unique_ptr<ShellDialogs> m_pDialogs;
    std::unique_ptr<ShellProfile> m_pProfile;
    RecentFileList m_recentFiles;
    // The list as the profile holds it.
    QStringList m_profileRecentFiles;
    // Declared before the frame, so that the frame and its view go first.
    std::unique_ptr<CTavrelDoc> m_pDocument;
    std::unique_ptr<BankWatcher> m_pBankWatcher;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    std::unique_ptr<ShellOpenServer> m_pShellOpenServer;
    std::unique_ptr<LockKeyMonitor> m_pLockKeys;
    // The Set List window, a window of the main frame's; null until it is first shown.
    QPointer<CSetListWindow> m_pSetListWindow;
    QString m_strPendingShellOpen;
    QString m_strNewWindowProgram;
    int m_nExitCode = 0;
    // Printing from the command line: messages go to standard error, no question is asked.
    bool m_bNoWindow = false;
};
