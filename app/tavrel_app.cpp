/*
 * Starts the editor, connects the frame's commands to it and keeps the document, window title,
 * edit history and recent-file list in step. InitInstance builds the document, then the frame, and
 * then follows the command line: it shows the window, prints and ends, or hands the file to an
 * instance already running. Files from the menu, the recent list, a drop, the desktop or the
 * command line pass through OpenDocumentFile. The file and print dialogs come from m_pDialogs, and
 * text for the user goes through the message sink.
 */
#include "app/tavrel_app.h"

#include "app/bank_history.h"
#include "app/frame_commands.h"
#include "app/frame_status_bar.h"
#include "app/grid_printing.h"
#include "app/lock_key_monitor.h"
#include "app/main_frame.h"
#include "app/message_sink.h"
#include "app/shell_dialogs.h"
#include "app/shell_open_channel.h"
#include "app/shell_settings.h"
#include "app/tavrel_doc.h"
#include "app/tavrel_view.h"
#include "res/dialog_templates.h"
#include "res/shell_resource_ids.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QSettings>
#include <QTimer>

namespace
{
// How often a request of the desktop waits for a modal dialog to end before it is opened.
constexpr int kShellOpenRetryMs = 250;

// Gives the path in the file system's encoding. Message texts use it too, because the sink turns
// them back into a QString with decodeName.
std::string LocalPath(const QString& strPath)
{
    return QFile::encodeName(strPath).toStdString();
}

// Compares canonical paths, so a symbolic link or a relative path to the open bank still counts as
// the same file. A missing file has an empty canonical path; without the isEmpty test two missing
// files would compare equal.
bool IsSameFile(const std::string& strOpen, const QString& strPath)
{
    if (strOpen.empty())
        return false;
    const QString strOpenCanonical = QFileInfo(QFile::decodeName(strOpen.c_str())).canonicalFilePath();
    return !strOpenCanonical.isEmpty() && strOpenCanonical == QFileInfo(strPath).canonicalFilePath();
}
} // namespace

CAboutDlg::CAboutDlg(QWidget* pParent) : TemplateDialog(tavrel::res::kAboutDialog, pParent) {}

CAboutDlg::~CAboutDlg() = default;

CTavrelApp::CTavrelApp()
    : m_pDialogs(std::make_unique<ShellDialogs>()),
      m_recentFiles(shell_settings::kRecentFileCount)
{
    // The editor's messages: a message box with an OK button, over the active window.
    SetMessageSink([](const std::string& strText) {
        QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Tavrel"),
                             QFile::decodeName(strText.c_str()), QMessageBox::Ok);
    });
}

CTavrelApp::~CTavrelApp()
{
    // The frame is null when its creation failed; the recent list is then not written.
    if (m_pMainFrame) {
        QSettings settings;
        m_recentFiles.Write(settings);
    }
    // The server goes first, so that no open request arrives while the rest is torn down. The
    // frame goes before the document because the view's destructor calls RemoveView on it.
    m_pShellOpenServer.reset();
    m_pMainFrame.reset();
    m_pDocument.reset();
    SetMessageSink({});
}

void CTavrelApp::SetDialogs(std::unique_ptr<ShellDialogs> pDialogs)
{
    // A null argument keeps the present dialogs, so m_pDialogs can be used without a check.
    if (pDialogs)
        m_pDialogs = std::move(pDialogs);
}

int CTavrelApp::InitInstance(const ShellCommand& command)
{
    // Stays 1 until a path through this method succeeds, so an early return reports failure unless
    // it sets the code itself.
    m_nExitCode = 1;
    // Dialogs host no embedded controls and take the desktop's style as they are, so the
    // first two steps of the classic start-up have nothing to do here.

    // The per-user profile, and the recent-file list in it.
    QCoreApplication::setOrganizationName(QLatin1String(shell_settings::kOrganization));
    QCoreApplication::setApplicationName(QLatin1String(shell_settings::kApplication));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVREL_VERSION));
    {
        // A default QSettings finds its store by the organization and application names, so both
        // must be set before this.
        QSettings settings;
        m_recentFiles.Read(settings);
    }

    // The document, its frame and its view.
    m_pDocument = std::make_unique<CTavrelDoc>();
    m_pMainFrame = std::make_unique<CMainFrame>(m_pDocument.get());
    if (m_pMainFrame->OnCreate() == -1) {
        m_pMainFrame.reset();
        return 0;
    }
    FrameCommands* pCommands = m_pMainFrame->GetCommands();
    pCommands->SetHandler(ID_APP_ABOUT, [this] { OnAppAbout(); });
    pCommands->SetHandler(ID_FILE_NEW, [this] { OnFileNew(); });
    pCommands->SetHandler(ID_FILE_OPEN, [this] { OnFileOpen(); });
    pCommands->SetHandler(ID_FILE_SAVE, [this] { OnFileSave(); });
    pCommands->SetHandler(ID_FILE_SAVE_AS, [this] { OnFileSaveAs(); });
    pCommands->SetHandler(ID_FILE_PRINT, [this] { OnFilePrint(); });
    pCommands->SetHandler(ID_WINDOW_NEW, [this] { OnWindowNew(); });
    pCommands->SetRecentFileHandler([this](int nIndex) { OnOpenRecentFile(nIndex); });
    pCommands->DisableUnhandled();
    pCommands->ShowRecentFiles(m_recentFiles.Files());
    m_pMainFrame->RestoreWindowSettings();
    connect(m_pMainFrame.get(), &CMainFrame::fileDropped, this,
            [this](const QString& strPath) { OpenDocumentFile(strPath); });

    // The desktop's open requests: hand the file to the instance that runs already, or become
    // the instance that takes them. The document type itself is registered by installation
    // (the desktop entry and the MIME package).
    const bool bInteractive = command.nKind == ShellCommand::FileNew ||
                              command.nKind == ShellCommand::FileOpen ||
                              command.nKind == ShellCommand::ShellOpen;
    if (bInteractive) {
        const QString strSocket = ShellOpenSocketPath();
        // Only a ShellOpen request is handed over; FileNew and FileOpen carry on in this process.
        // The handover ends with exit code 0, and the window has not been shown by then.
        if (command.nKind == ShellCommand::ShellOpen &&
            SendToRunningInstance(strSocket, command.strFile)) {
            m_nExitCode = 0;
            return 0;
        }
        m_pShellOpenServer = std::make_unique<ShellOpenServer>();
        connect(m_pShellOpenServer.get(), &ShellOpenServer::openRequested, this,
                &CTavrelApp::OnShellOpen);
        m_pShellOpenServer->Listen(strSocket);
    }

    // The command line.
    switch (command.nKind) {
    case ShellCommand::FileOpen:
    case ShellCommand::ShellOpen:
        // A bank that does not open ends the program with exit code 1, before any window appears.
        if (!OpenDocumentFile(command.strFile))
            return 0;
        break;
    case ShellCommand::Print:
    case ShellCommand::PrintTo:
    case ShellCommand::PrintToPdf:
        // Printing returns 0 even when it succeeds, since no event loop is wanted; only the exit
        // code tells the outcome.
        m_nExitCode = PrintFromCommandLine(command) ? 0 : 1;
        return 0;
    default:
        m_pDocument->NewDocument();
        m_pMainFrame->UpdateTitle();
        break;
    }

    m_pLockKeys = std::make_unique<LockKeyMonitor>();
    // Fills the indicators once; later changes arrive through the signal connected below.
    m_pMainFrame->GetStatusBar()->SetLockKeys(m_pLockKeys->State());
    connect(m_pLockKeys.get(), &LockKeyMonitor::changed, this,
            [this] { m_pMainFrame->GetStatusBar()->SetLockKeys(m_pLockKeys->State()); });

    m_pMainFrame->show();
    m_pMainFrame->update();
    m_pMainFrame->setAcceptDrops(true);
    m_nExitCode = 0;
    return 1;
}

void CTavrelApp::OnAppAbout()
{
    CAboutDlg dialog(m_pMainFrame.get());
    dialog.DoModal();
}

// The history is cleared because its steps refer to the bank that was just released.
void CTavrelApp::OnFileNew()
{
    m_pDocument->NewDocument();
    m_pMainFrame->GetHistory()->Clear();
    m_pMainFrame->UpdateTitle();
}

int CTavrelApp::OnWindowNew()
{
    const QString strProgram =
        m_strNewWindowProgram.isEmpty() ? QCoreApplication::applicationFilePath() : m_strNewWindowProgram;
    // Started detached and without arguments, so the new process opens an untitled document and
    // outlives this one.
    if (!QProcess::startDetached(strProgram, {})) {
        ShowMessage("Unable to start another Tavrel: " + LocalPath(strProgram) + " did not start.");
        return 0;
    }
    return 1;
}

void CTavrelApp::OnFileOpen()
{
    const QString strPath = m_pDialogs->GetOpenFileName(m_pMainFrame.get(), BankFileFilter());
    if (!strPath.isEmpty())
        OpenDocumentFile(strPath);
}

void CTavrelApp::OnFileSave()
{
    // An untitled document has no path to save to, so the user is asked for one.
    if (m_pDocument->GetPathName().empty()) {
        OnFileSaveAs();
        return;
    }
    m_pDocument->SaveDocument(m_pDocument->GetPathName().c_str());
    m_pMainFrame->UpdateTitle();
}

void CTavrelApp::OnFileSaveAs()
{
    const QString strPath =
        m_pDialogs->GetSaveFileName(m_pMainFrame.get(), BankFileFilter(), BankFileSuffix(),
                                    QFile::decodeName(m_pDocument->GetPathName().c_str()));
    if (strPath.isEmpty())
        return;
    // Only a path that was really written enters the recent list; the title is refreshed either
    // way.
    if (m_pDocument->SaveDocument(LocalPath(strPath).c_str()))
        AddToRecentFiles(strPath);
    m_pMainFrame->UpdateTitle();
}

void CTavrelApp::OnFilePrint()
{
    QPrinter printer(QPrinter::HighResolution);
    if (m_pDialogs->RunPrintDialog(printer, m_pMainFrame.get()))
        PrintView(printer);
}

void CTavrelApp::OnOpenRecentFile(int nIndex)
{
    // Guards against an index beyond the present list, which shrinks when a file fails to open.
    if (nIndex < 0 || nIndex >= m_recentFiles.Files().size())
        return;
    // A copy, because a successful open changes the list while the path is still in use.
    const QString strPath = m_recentFiles.Files().at(nIndex);
    if (!OpenDocumentFile(strPath)) {
        m_recentFiles.Remove(strPath);
        RecentFilesChanged();
    }
}

// Opens a bank and returns 1, or 0 on failure. Asking for the bank that is already open only
// raises the window, so its history survives. A failed open has already released the earlier bank,
// which is why the history and title are renewed in both cases.
int CTavrelApp::OpenDocumentFile(const QString& strPath)
{
    if (IsSameFile(m_pDocument->GetBankPath(), strPath)) {
        m_pMainFrame->Activate();
        return 1;
    }
    const int nResult = m_pDocument->OpenDocumentFile(LocalPath(strPath).c_str());
    // The steps of the history belong to the bank that was open.
    m_pMainFrame->GetHistory()->Clear();
    m_pMainFrame->UpdateTitle();
    if (nResult)
        AddToRecentFiles(strPath);
    return nResult;
}

// Prints the grid as laid out for the view's current size, so the view must have been given a size
// first.
int CTavrelApp::PrintView(QPrinter& printer)
{
    CTavrelView* pView = m_pMainFrame->GetView();
    const QSize clientSize = pView->size();
    const int nCount = m_pDocument->m_nNameCount;
    // Rounds up to whole rows: 9 names give (9 + 7) / 8 = 2 rows, and 64 names give 8. With a
    // client height of 400 a cell is min(50, 30) = 30 high, so 9 names make a grid 60 high.
    const int nRows = nCount > 0 ? (nCount + kGridColumns - 1) / kGridColumns : 0;
    const int nGridHeight = GridCellHeight(clientSize.height()) * nRows;
    QString strError;
    if (!PrintGrid(printer, clientSize, nGridHeight,
                   [pView](QPainter& painter, QSize size) { pView->OnDraw(painter, size); },
                   &strError)) {
        ShowMessage("Unable to print: " + LocalPath(strError));
        return 0;
    }
    return 1;
}

int CTavrelApp::PrintFromCommandLine(const ShellCommand& command)
{
    if (!OpenDocumentFile(command.strFile))
        return 0;
    // The window is never shown on this path, so the layout is made here; PrintView takes the
    // page's proportions from the view's size.
    m_pMainFrame->LayOutHidden();
    QPrinter printer(QPrinter::HighResolution);
    if (command.nKind == ShellCommand::PrintToPdf) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(command.strOutput);
    } else if (command.nKind == ShellCommand::PrintTo) {
        // An unknown name yields a null QPrinterInfo, so the user is told instead of the job going
        // elsewhere.
        if (QPrinterInfo::printerInfo(command.strPrinter).isNull()) {
            ShowMessage("Unable to print: there is no printer named " + LocalPath(command.strPrinter));
            return 0;
        }
        printer.setPrinterName(command.strPrinter);
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        ShowMessage(std::string("Unable to print: no printer is set up"));
        return 0;
    }
    return PrintView(printer);
}

void CTavrelApp::AddToRecentFiles(const QString& strPath)
{
    m_recentFiles.Add(strPath);
    RecentFilesChanged();
}

// Call after every change of the list: it renews the menu and writes the profile at once, without
// waiting for the program to end.
void CTavrelApp::RecentFilesChanged()
{
    m_pMainFrame->GetCommands()->ShowRecentFiles(m_recentFiles.Files());
    QSettings settings;
    m_recentFiles.Write(settings);
}

void CTavrelApp::OnShellOpen(const QString& strPath)
{
    // An open bank may be in the middle of an edit whose dialog holds its record: the request
    // waits until no modal dialog is running.
    m_strPendingShellOpen = strPath;
    if (QApplication::activeModalWidget()) {
        // Each waiting request has its own timer, but only the newest path is kept. If A and then
        // B arrive during a dialog, A's timer finds B pending and lapses. Two requests for the
        // same path open it once, since the first clears the pending path.
        QTimer::singleShot(kShellOpenRetryMs, this, [this, strPath] {
            if (m_strPendingShellOpen == strPath)
                OnShellOpen(strPath);
        });
        return;
    }
    m_strPendingShellOpen.clear();
    OpenDocumentFile(strPath);
    m_pMainFrame->Activate();
}
