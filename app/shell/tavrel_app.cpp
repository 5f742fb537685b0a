// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/tavrel_app.h"

#include "app/editor/arrangement_values.h"
#include "app/editor/bank_history.h"
#include "app/editor/bank_watcher.h"
#include "app/editor/editor_history.h"
#include "app/editor/file_checks.h"
#include "app/editor/local_path.h"
#include "app/editor/local_text.h"
#include "app/editor/message_sink.h"
#include "app/editor/set_list.h"
#include "app/editor/set_list_window.h"
#include "app/editor/shell_settings.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "app/shell/frame_commands.h"
#include "app/shell/frame_status_bar.h"
#include "app/shell/grid_printing.h"
#include "app/shell/image_chooser.h"
#include "app/shell/lock_key_monitor.h"
#include "app/shell/main_frame.h"
#include "app/shell/shell_dialogs.h"
#include "app/shell/shell_open_channel.h"
#include "app/shell/start_up_style.h"
#include "model/file_replace.h"
#include "model/korg_file_set.h"
#include "res/dialog_templates.h"
#include "res/shell_resource_ids.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace
{
// How often a request of the desktop waits for a modal dialog to end before it is opened.
constexpr int kShellOpenRetryMs = 250;
// How long a hand-over waits for the running instance at each step.
constexpr int kHandOverTimeoutMs = 3000;
// What follows the first paint runs at the latest this long after the window was shown.
constexpr int kAfterFirstPaintLatestMs = 1000;

// Runs a task once after the first paint of the widget it watches, or after
// kAfterFirstPaintLatestMs when no paint comes first. Goes with the widget. The task waits
// until the events posted while the window was painted (those of the paint included) have been
// handled, so that nothing of it comes between the user and the first picture.
// The process's file-mode creation mask, read without changing it (umask(2) would, for a moment,
// for every thread).
mode_t CurrentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
    {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        {
            if (!line.startsWith("Umask:"))
                continue;
            bool bOk = false;
            const uint nMask = line.mid(6).trimmed().toUInt(&bOk, 8);
            if (bOk)
                return static_cast<mode_t>(nMask & 0777);
        }
    }
    return 022;
}

// Writes the PDF that paintPage paints at strPath, through CFileReplacer: a symbolic link there
// stays and the file it leads to is replaced when every link of its chain may be followed (a
// link that another user made in a sticky folder everyone may write to is not), the file
// checked being the file replaced. Nothing that cannot be written without waiting or without
// a loss is replaced: a pipe, a device or a folder, or a KORG file such as the bank being
// printed when the command line's two paths were swapped. The PDF is made in memory and
// written to a temporary file that takes the old file's place (and its owner, mode and
// attributes) only when whole and synced, so a full disk leaves the old file as it was.
// 1: written. 0: strReason says why.
int WritePdfReplacing(const std::string& strPath,
                      const std::function<int(QPdfWriter& writer)>& paintPage,
                      std::string& strReason)
{
    CFileReplacer replacer;
    ReplaceReport report;
    if (!replacer.Begin(strPath, ReplaceLinks::kFollowSafe, report))
    {
        strReason = report.strMessage;
        return 0;
    }
    if (replacer.TargetFd() >= 0)
    {
        using namespace tavrel::korg_header;
        char abStart[kMagicSize] = {};
        const ssize_t nRead = pread(replacer.TargetFd(), abStart, sizeof abStart, 0);
        if (nRead < 0)
        {
            // Unreadable (held by path only): what it holds cannot be told, so it stays.
            strReason =
                LocalArgs(LocalText("TavrelApp", "It cannot be read (%1); it is left as it is."),
                          {std::strerror(errno)});
            return 0;
        }
        if (nRead == kMagicSize && std::memcmp(abStart, kMagic, kMagicSize) == 0)
        {
            strReason =
                LocalText("TavrelApp", "It is a KORG file, not a PDF; it is left as it is.");
            return 0;
        }
        if (!replacer.CopyIdentityFrom(replacer.TargetFd(), report))
        {
            strReason = report.strMessage;
            return 0;
        }
    }
    else if (fchmod(replacer.Fd(), 0666 & ~CurrentUmask()) != 0)
    {
        strReason = std::strerror(errno);
        return 0;
    }

    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        if (!paintPage(writer))
        {
            strReason = LocalText("TavrelApp", "The page could not be made.");
            return 0;
        }
    }
    qint64 nDone = 0;
    while (nDone < pdf.size())
    {
        const ssize_t nWritten = write(replacer.Fd(), pdf.constData() + nDone,
                                       static_cast<std::size_t>(pdf.size() - nDone));
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten < 0)
        {
            strReason = std::strerror(errno);
            return 0;
        }
        nDone += nWritten;
    }
    if (!replacer.Commit(report))
    {
        strReason = report.strMessage;
        return 0;
    }
    return 1;
}

class FirstPaintFollower : public QObject
{
public:
    FirstPaintFollower(QWidget* pWidget, std::function<void()> task)
        : QObject(pWidget), m_task(std::move(task))
    {
        pWidget->installEventFilter(this);
        QTimer::singleShot(kAfterFirstPaintLatestMs, this, &FirstPaintFollower::Run);
    }

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint && !m_bPainted)
        {
            m_bPainted = true;
            QTimer::singleShot(0, this,
                               [this] { QTimer::singleShot(0, this, &FirstPaintFollower::Run); });
        }
        return QObject::eventFilter(pWatched, pEvent);
    }

private:
    void Run()
    {
        if (!m_task)
            return;
        parent()->removeEventFilter(this);
        const std::function<void()> task = std::move(m_task);
        m_task = nullptr;
        deleteLater();
        task();
    }

    std::function<void()> m_task;
    bool m_bPainted = false;
};

std::string LocalPath(const QString& strPath)
{
    return PathToLocal(strPath).toStdString();
}
} // namespace

CAboutDlg::CAboutDlg(QWidget* pParent) : TemplateDialog(tavrel::res::kAboutDialog, pParent)
{
    // The notice line stands before OK in the template, but it is no label of OK: the button
    // is named by its own text.
    if (auto* pOk = qobject_cast<QPushButton*>(Control(tavrel::res::kIdOk)))
    {
        for (QLabel* pLabel : findChildren<QLabel*>())
            if (pLabel->buddy() == pOk)
                pLabel->setBuddy(nullptr);
        pOk->setAccessibleName(QString());
    }
}

CAboutDlg::~CAboutDlg() = default;

CTavrelApp::CTavrelApp()
    : m_pDialogs(std::make_unique<ShellDialogs>()), m_recentFiles(shell_settings::kRecentFileCount)
{
    // The editor's messages: a message box with an OK button, over the active window; when the
    // program runs without a window (printing from the command line), standard error.
    SetMessageSink([this](const std::string& strText) {
        if (m_bNoWindow)
        {
            std::fprintf(stderr, "tavrel: %s\n", strText.c_str());
            return;
        }
        QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Tavrel"),
                             QFile::decodeName(strText.c_str()), QMessageBox::Ok);
    });
    // Its questions: a message box with one button per answer; the last one, which changes
    // nothing, is also what Esc gives.
    SetQuestionSink([this](const std::string& strText, const std::vector<std::string>& answers) {
        if (m_bNoWindow)
            return -1;
        QMessageBox box(QMessageBox::Question, QStringLiteral("Tavrel"),
                        QFile::decodeName(strText.c_str()), QMessageBox::NoButton,
                        QApplication::activeWindow());
        std::vector<QPushButton*> buttons;
        for (const std::string& strAnswer : answers)
            buttons.push_back(
                box.addButton(QString::fromStdString(strAnswer), QMessageBox::ActionRole));
        if (!buttons.empty())
        {
            box.setDefaultButton(buttons.back());
            box.setEscapeButton(buttons.back());
        }
        box.exec();
        for (std::size_t i = 0; i < buttons.size(); ++i)
        {
            if (box.clickedButton() == buttons[i])
                return int(i);
        }
        return -1;
    });
}

CTavrelApp::~CTavrelApp()
{
    if (m_pMainFrame && m_pProfile)
    {
        PutRecentFilesInProfile();
        m_pProfile->Save();
    }
    m_pShellOpenServer.reset();
    m_pMainFrame.reset();
    m_pBankWatcher.reset();
    m_pDocument.reset();
    SetMessageSink({});
    SetQuestionSink({});
}

void CTavrelApp::SetDialogs(std::unique_ptr<ShellDialogs> pDialogs)
{
    if (pDialogs)
        m_pDialogs = std::move(pDialogs);
}

int CTavrelApp::InitInstance(const ShellCommand& command)
{
    // Dialogs need no set-up of their own: they hold plain widgets and take the desktop's style.
    m_nExitCode = 1;
    ReadProfile();
    if (HandOverToRunningInstance(command))
    {
        m_nExitCode = 0;
        return 0;
    }
    if (!CreateMainFrame(command))
        return 0;
    ServeShellOpen(command);
    if (!ProcessCommandLine(command))
        return 0;
    ShowMainFrame();
    m_nExitCode = 0;
    return 1;
}

void CTavrelApp::ReadProfile()
{
    QCoreApplication::setOrganizationName(QLatin1String(shell_settings::kOrganization));
    QCoreApplication::setApplicationName(QLatin1String(shell_settings::kApplication));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVREL_VERSION));
    m_pProfile = std::make_unique<ShellProfile>();
    m_recentFiles.Read(m_pProfile->Settings());
    m_profileRecentFiles = m_recentFiles.Files();
}

int CTavrelApp::HandOverToRunningInstance(const ShellCommand& command)
{
    // The desktop's open command goes to the instance that runs already, if there is one.
    // The document type itself is registered by installation (the desktop entry and the MIME
    // package).
    // Without a file the running window comes to the front instead ("start or raise"). The
    // activation token this process was started with goes along, so that the desktop gives
    // that window the focus.
    return command.nKind == ShellCommand::ShellOpen &&
           SendToRunningInstance(ShellOpenSocketPath(), command.strFile, kHandOverTimeoutMs,
                                 command.activationToken);
}

int CTavrelApp::CreateMainFrame(const ShellCommand& command)
{
    // Printing from the command line shows no window, so no message box either.
    m_bNoWindow = command.nKind == ShellCommand::Print || command.nKind == ShellCommand::PrintTo ||
                  command.nKind == ShellCommand::PrintToPdf ||
                  command.nKind == ShellCommand::PrintListToPdf;

    // Until the first window has been painted the style holds back the icons that its bars
    // and dock would make in their constructors (one style for the whole application).
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
        qobject_cast<StartUpStyle*>(QApplication::style()) == nullptr)
        QApplication::setStyle(new StartUpStyle(QApplication::style()->name()));

    // The document follows what other programs do to its bank once the window has been
    // painted (ShowMainFrame).
    m_pDocument = std::make_unique<CTavrelDoc>();
    m_pMainFrame = std::make_unique<CMainFrame>(m_pDocument.get());
    // The bank named on the command line opens before the window is first painted.
    if (!m_bNoWindow)
        m_pMainFrame->HoldHistoryUntilPainted();
    if (m_pMainFrame->OnCreate() == -1)
    {
        m_pMainFrame.reset();
        return 0;
    }
    FrameCommands* pCommands = m_pMainFrame->GetCommands();
    pCommands->SetHandler(ID_APP_ABOUT, [this] { OnAppAbout(); });
    pCommands->SetHandler(ID_FILE_NEW, [this] { OnFileNew(); });
    pCommands->SetHandler(ID_FILE_OPEN, [this] { OnFileOpen(); });
    // Closing the bank leaves the window with the untitled document, as New does.
    pCommands->SetHandler(ID_FILE_CLOSE, [this] { OnFileNew(); });
    pCommands->SetHandler(ID_FILE_SAVE, [this] { OnFileSave(); });
    pCommands->SetHandler(ID_FILE_SAVE_AS, [this] { OnFileSaveAs(); });
    pCommands->SetHandler(ID_FILE_PRINT, [this] { OnFilePrint(); });
    pCommands->SetHandler(ID_FILE_PRINT_LIST, [this] { OnFilePrintList(); });
    pCommands->SetHandler(ID_FILE_NEW_BANK, [this] { OnFileNewBank(); });
    pCommands->SetHandler(ID_VIEW_SET_LIST, [this] { OnViewSetList(); });
    pCommands->SetHandler(ID_EDIT_ADD_TO_SET_LIST, [this] { OnEditAddToSetList(); });
    pCommands->SetHandler(ID_WINDOW_NEW, [this] { OnWindowNew(); });
    pCommands->SetRecentFileHandler([this](int nIndex) { OnOpenRecentFile(nIndex); });
    pCommands->DisableUnhandled();
    pCommands->ShowRecentFiles(m_recentFiles.Files());
    m_pMainFrame->RestoreWindowSettings(*m_pProfile);
    connect(m_pMainFrame.get(), &CMainFrame::fileDropped, this,
            [this](const QString& strPath) { OpenDocumentFile(strPath); });
    connect(m_pMainFrame.get(), &CMainFrame::bankOpenRequested, this,
            [this](const QString& strPath) { OpenDocumentFile(strPath); });
    return 1;
}

int CTavrelApp::ProcessCommandLine(const ShellCommand& command)
{
    switch (command.nKind)
    {
    case ShellCommand::ShellOpen:
        if (command.strFile.isEmpty())
        {
            m_pDocument->NewDocument();
            m_pMainFrame->UpdateTitle();
            return 1;
        }
        return OpenDocumentFile(command.strFile);
    case ShellCommand::FileOpen:
        return OpenDocumentFile(command.strFile);
    case ShellCommand::Print:
    case ShellCommand::PrintTo:
    case ShellCommand::PrintToPdf:
        m_nExitCode = PrintFromCommandLine(command) ? 0 : 1;
        return 0;
    case ShellCommand::PrintListToPdf:
        m_nExitCode = OpenDocumentFile(command.strFile) && PrintListToPdf(command) ? 0 : 1;
        return 0;
    default:
        m_pDocument->NewDocument();
        m_pMainFrame->UpdateTitle();
        return 1;
    }
}

void CTavrelApp::ShowMainFrame()
{
    m_pMainFrame->show();
    m_pMainFrame->update();
    m_pMainFrame->setAcceptDrops(true);
    // The pictures, the panel's page of an arrangement, the lock keys' state, the watch on the
    // bank, the history's pruning and the answers to the desktop's open requests are not needed
    // for the first paint.
    CMainFrame* pFrame = m_pMainFrame.get();
    new FirstPaintFollower(pFrame->GetView(), [this, pFrame] {
        // The document follows what other programs do to its bank; the first look finds what
        // they did since it was opened (the document compares the file with it as opened).
        m_pBankWatcher = std::make_unique<BankWatcher>(m_pDocument.get());
        m_pBankWatcher->Check();
        // The lock keys' state takes seven round trips to the X server; the indicators show
        // it from the next paint on.
        m_pLockKeys = std::make_unique<LockKeyMonitor>();
        pFrame->GetStatusBar()->SetLockKeys(m_pLockKeys->State());
        connect(m_pLockKeys.get(), &LockKeyMonitor::changed, this,
                [this] { m_pMainFrame->GetStatusBar()->SetLockKeys(m_pLockKeys->State()); });
        pFrame->CompleteAfterFirstPaint();
        // Removing the history's old steps is for the user's disk, not for this window.
        PruneEditorHistory();
        if (m_pShellOpenServer)
            m_pShellOpenServer->Serve();
    });
}

void CTavrelApp::ServeShellOpen(const ShellCommand& command)
{
    // Become the instance that takes the desktop's open requests, before anything else can
    // take long: a request that arrives while the named bank opens or the window is first
    // painted waits in the socket's queue for this instance rather than starting another. The
    // requests are answered from the first paint on (ShowMainFrame).
    if (command.nKind != ShellCommand::FileNew && command.nKind != ShellCommand::FileOpen &&
        command.nKind != ShellCommand::ShellOpen)
        return;
    m_pShellOpenServer = std::make_unique<ShellOpenServer>();
    connect(m_pShellOpenServer.get(), &ShellOpenServer::openRequested, this,
            &CTavrelApp::OnShellOpen);
    connect(m_pShellOpenServer.get(), &ShellOpenServer::raiseRequested, this,
            &CTavrelApp::OnShellRaise);
    m_pShellOpenServer->Reserve(ShellOpenSocketPath());
}

void CTavrelApp::OnAppAbout()
{
    CAboutDlg dialog(m_pMainFrame.get());
    dialog.DoModal();
}

void CTavrelApp::OnFileNew()
{
    m_pDocument->NewDocument();
    m_pMainFrame->GetHistory()->Clear();
    m_pMainFrame->UpdateTitle();
}

int CTavrelApp::OnWindowNew()
{
    const QString strProgram = m_strNewWindowProgram.isEmpty()
                                   ? QCoreApplication::applicationFilePath()
                                   : m_strNewWindowProgram;
    if (!QProcess::startDetached(strProgram, {}))
    {
        ShowMessage(
            LocalArgs(LocalText("TavrelApp", "Unable to start another Tavrel: %1 did not start."),
                      {LocalPath(strProgram)}));
        return 0;
    }
    return 1;
}

void CTavrelApp::OnFileOpen()
{
    const QString strPath = m_pDialogs->GetOpenFileName(m_pMainFrame.get(), BankOpenFilter());
    if (!strPath.isEmpty())
        OpenDocumentFile(strPath);
}

void CTavrelApp::OnFileSave()
{
    if (m_pDocument->GetPathName().empty())
    {
        OnFileSaveAs();
        return;
    }
    m_pDocument->SaveDocument(m_pDocument->GetPathName().c_str());
    m_pMainFrame->UpdateTitle();
}

namespace
{
// The file Save As proposes: the bank's own, or for a bank inside a disk image a file of its
// name beside the image.
QString SaveAsProposal(const CTavrelDoc& document)
{
    std::string strImage;
    std::string strName;
    if (document.InImage() &&
        tavrel::image::SplitImagePath(document.GetPathName(), strImage, strName))
        return QFileInfo(PathFromLocal(QByteArray::fromStdString(strImage)))
            .dir()
            .filePath(PathFromLocal(QByteArray::fromStdString(strName)));
    return QFile::decodeName(document.GetPathName().c_str());
}
} // namespace

void CTavrelApp::OnFileSaveAs()
{
    const QString strPath = m_pDialogs->GetSaveFileName(
        m_pMainFrame.get(), BankFileFilter(), BankFileSuffix(), SaveAsProposal(*m_pDocument));
    if (strPath.isEmpty())
        return;
    if (m_pDocument->SaveDocument(LocalPath(strPath).c_str()))
        AddToRecentFiles(strPath);
    m_pMainFrame->UpdateTitle();
}

void CTavrelApp::OnFilePrint()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!m_pDialogs->RunPrintDialog(printer, m_pMainFrame.get()))
        return;
    // Printed into a file: replaced as a whole, as --print-to-pdf does.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        PrintViewToPdf(printer, printer.outputFileName());
    else
        PrintView(printer);
}

void CTavrelApp::OnOpenRecentFile(int nIndex)
{
    if (nIndex < 0 || nIndex >= m_recentFiles.Files().size())
        return;
    const QString strPath = m_recentFiles.Files().at(nIndex);
    if (!OpenDocumentFile(strPath))
    {
        m_recentFiles.Remove(strPath);
        RecentFilesChanged();
    }
}

int CTavrelApp::OpenDocumentFile(const QString& strGiven)
{
    QString strPath = strGiven;
    // A disk image given alone: the user chooses one of its banks; the bank open stays open
    // until then.
    if (IsWholeImage(strPath))
    {
        strPath = m_pDialogs->ChooseBankInImage(m_pMainFrame.get(), strPath);
        if (strPath.isEmpty())
            return 0;
    }
    if (m_pDocument->IsOpenBank(LocalPath(strPath)))
    {
        m_pMainFrame->Activate();
        return 1;
    }
    const int nResult = m_pDocument->OpenDocumentFile(LocalPath(strPath).c_str());
    // The bank that was open has been let go: an Open that failed leaves an untitled document,
    // as New does, rather than one that still names that bank (and would save a copy of it).
    if (!nResult)
        m_pDocument->NewDocument();
    // The steps of the history belong to the bank that was open.
    m_pMainFrame->GetHistory()->Clear();
    m_pMainFrame->UpdateTitle();
    // A bank inside an image is listed as the image names it.
    if (nResult)
        AddToRecentFiles(m_pDocument->InImage()
                             ? PathFromLocal(QByteArray::fromStdString(m_pDocument->GetBankPath()))
                             : strPath);
    return nResult;
}

namespace
{
// The printed grid's header: the bank's file name and today's date.
QString GridHeader(const CTavrelDoc& document)
{
    return (document.InImage()
                ? QFile::decodeName(document.GetTitle().c_str())
                : QFileInfo(QFile::decodeName(document.GetBankPath().c_str())).fileName()) +
           QStringLiteral("   ") + QDate::currentDate().toString(Qt::ISODate);
}
} // namespace

int CTavrelApp::PrintView(QPrinter& printer)
{
    CTavrelView* pView = m_pMainFrame->GetView();
    const QSize clientSize = pView->size();
    // Every page of the grid, one to a sheet.
    const int nCount = m_pDocument->m_nNameCount;
    const int nGridHeight = GridCellHeight(clientSize.height()) * GridPageRows(nCount);
    QString strError;
    if (!PrintGrid(
            printer, clientSize, nGridHeight, GridPageCount(nCount),
            [pView](QPainter& painter, QSize size, int nPage) {
                pView->OnPrint(painter, size, nPage);
            },
            &strError, GridHeader(*m_pDocument)))
    {
        ShowMessage(
            LocalArgs(LocalText("TavrelApp", "Unable to print: %1"), {LocalPath(strError)}));
        return 0;
    }
    return 1;
}

namespace
{
// The page of printer (its size, margins and resolution) painted by a PDF writer: the grid of
// pView as PrintView prints it, for nCount names.
std::function<int(QPdfWriter&)> PdfPagePainter(const QPrinter& printer, CTavrelView* pView,
                                               int nCount, const QString& strHeader)
{
    const QSize clientSize = pView->size();
    const int nGridHeight = GridCellHeight(clientSize.height()) * GridPageRows(nCount);
    const int nPages = GridPageCount(nCount);
    const int nResolution = printer.resolution();
    const QPageLayout layout = printer.pageLayout();
    const QString strCreator = printer.creator();
    const QString strTitle = printer.docName();
    return [=](QPdfWriter& writer) {
        writer.setResolution(nResolution);
        writer.setPageLayout(layout);
        writer.setCreator(strCreator);
        writer.setTitle(strTitle);
        return PaintGridPages(
            writer, nResolution, clientSize, nGridHeight, nPages,
            [pView](QPainter& painter, QSize size, int nPage) {
                pView->OnPrint(painter, size, nPage);
            },
            strHeader);
    };
}
} // namespace

int CTavrelApp::PrintViewToPdf(const QPrinter& printer, const QString& strOutput)
{
    std::string strReason;
    if (!WritePdfReplacing(PathToLocal(strOutput).toStdString(),
                           PdfPagePainter(printer, m_pMainFrame->GetView(),
                                          m_pDocument->m_nNameCount, GridHeader(*m_pDocument)),
                           strReason))
    {
        ShowMessage(LocalArgs(LocalText("TavrelApp", "Unable to print: cannot write %1.\n%2"),
                              {LocalPath(strOutput), strReason}));
        return 0;
    }
    return 1;
}

int CTavrelApp::PrintFromCommandLine(const ShellCommand& command)
{
    if (!OpenDocumentFile(command.strFile))
        return 0;
    m_pMainFrame->LayOutHidden();
    QPrinter printer(QPrinter::HighResolution);
    if (command.nKind == ShellCommand::PrintToPdf)
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        return PrintViewToPdf(printer, command.strOutput);
    }
    else if (command.nKind == ShellCommand::PrintTo)
    {
        if (QPrinterInfo::printerInfo(command.strPrinter).isNull())
        {
            ShowMessage(
                LocalArgs(LocalText("TavrelApp", "Unable to print: there is no printer named %1"),
                          {LocalPath(command.strPrinter)}));
            return 0;
        }
        printer.setPrinterName(command.strPrinter);
    }
    else if (QPrinterInfo::defaultPrinter().isNull())
    {
        ShowMessage(LocalText("TavrelApp", "Unable to print: no printer is set up"));
        return 0;
    }
    return PrintView(printer);
}

void CTavrelApp::AddToRecentFiles(const QString& strPath)
{
    m_recentFiles.Add(strPath);
    RecentFilesChanged();
}

void CTavrelApp::RecentFilesChanged()
{
    m_pMainFrame->GetCommands()->ShowRecentFiles(m_recentFiles.Files());
    PutRecentFilesInProfile();
}

void CTavrelApp::PutRecentFilesInProfile()
{
    // The profile writes the file once, at exit, and only when something in it changed.
    if (!m_pProfile || m_recentFiles.Files() == m_profileRecentFiles)
        return;
    m_recentFiles.Write(m_pProfile->Settings());
    m_profileRecentFiles = m_recentFiles.Files();
}

void CTavrelApp::OnShellRaise(const QString& strToken)
{
    // A modal dialog that is open stays in front of the window it belongs to.
    m_pMainFrame->Activate(strToken);
}

void CTavrelApp::OnShellOpen(const QString& strPath, const QString& strToken)
{
    // An open bank may be in the middle of an edit whose dialog holds its record: the request
    // waits until no modal dialog is running.
    m_strPendingShellOpen = strPath;
    if (QApplication::activeModalWidget())
    {
        QTimer::singleShot(kShellOpenRetryMs, this, [this, strPath, strToken] {
            if (m_strPendingShellOpen == strPath)
                OnShellOpen(strPath, strToken);
        });
        return;
    }
    m_strPendingShellOpen.clear();
    OpenDocumentFile(strPath);
    m_pMainFrame->Activate(strToken);
}

namespace
{

SetListOptions ListOptionsOf(const CTavrelDoc& document, const QString& strTitle, double dFontSize,
                             int nColumns)
{
    SetListOptions options;
    options.strBankName =
        document.InImage()
            ? QFile::decodeName(document.GetTitle().c_str())
            : QFileInfo(QFile::decodeName(document.GetBankPath().c_str())).fileName();
    options.strTitle = strTitle;
    options.strDate = QDate::currentDate().toString(Qt::ISODate);
    options.dFontSize = dFontSize;
    options.nColumns = nColumns;
    return options;
}

} // namespace

int CTavrelApp::PrintListToPdf(const ShellCommand& command)
{
    SoundNaming naming;
    const std::vector<SetListEntry> entries =
        SetListEntries(*m_pDocument, command.nFirst,
                       command.nLast < 0 ? m_pDocument->m_nNameCount - 1 : command.nLast, naming);
    const SetListOptions options =
        ListOptionsOf(*m_pDocument, command.strTitle, command.dFontSize, command.nColumns);
    QPrinter printer(QPrinter::HighResolution);
    const QPageLayout layout = printer.pageLayout();
    std::string strReason;
    if (!WritePdfReplacing(
            PathToLocal(command.strOutput).toStdString(),
            [&](QPdfWriter& writer) {
                writer.setResolution(printer.resolution());
                writer.setPageLayout(layout);
                writer.setTitle(options.strTitle.isEmpty() ? options.strBankName
                                                           : options.strTitle);
                return PaintSetList(writer, printer.resolution(), entries, options);
            },
            strReason))
    {
        ShowMessage("Unable to print: cannot write " + LocalPath(command.strOutput) + ".\n" +
                    strReason);
        return 0;
    }
    return 1;
}

void CTavrelApp::OnFilePrintList()
{
    if (m_pDocument->m_nNameCount <= 0)
        return;
    const std::set<int> cells = m_pMainFrame->GetView()->ExplicitSelection();
    const int nFirst = cells.size() > 1 ? *cells.begin() : 0;
    const int nLast = cells.size() > 1 ? *cells.rbegin() : m_pDocument->m_nNameCount - 1;
    SoundNaming naming;
    std::vector<SetListEntry> entries = SetListEntries(*m_pDocument, nFirst, nLast, naming);
    if (cells.size() > 1)
        std::erase_if(entries, [&cells](const SetListEntry& entry) {
            return !cells.contains(entry.nNumber);
        });
    const SetListOptions options = ListOptionsOf(*m_pDocument, QString(), 16.0, 1);
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, m_pMainFrame.get());
    preview.setWindowTitle(QCoreApplication::translate("TavrelApp", "Print Set List"));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter* pPrinter) {
        PaintSetList(*pPrinter, pPrinter->resolution(), entries, options);
    });
    preview.exec();
}

CSetListWindow* CTavrelApp::OnViewSetList()
{
    CSetListWindow* pWindow = m_pSetListWindow.data();
    if (pWindow == nullptr)
    {
        pWindow = new CSetListWindow(m_pDocument.get(), m_pMainFrame.get());
        pWindow->SetTargetChooser([this](QWidget* pParent) {
            return m_pDialogs->GetSaveFileName(pParent, BankFileFilter(), BankFileSuffix(),
                                               QString());
        });
        connect(pWindow, &CSetListWindow::bankBuilt, this,
                [this](const QString& strPath) { OpenDocumentFile(strPath); });
        m_pSetListWindow = pWindow;
    }
    pWindow->show();
    pWindow->raise();
    pWindow->activateWindow();
    pWindow->Rows()->setFocus();
    return pWindow;
}

void CTavrelApp::OnEditAddToSetList()
{
    CTavrelView* pView = m_pMainFrame->GetView();
    ArrangementClip clip;
    if (pView == nullptr || !pView->MakeClip(pView->SelectedCells(), clip))
    {
        ShowMessage(LocalText("TavrelApp", "Cannot add to the set list: open a bank and select "
                                           "the arrangements to add first."));
        return;
    }
    CSetListWindow* pWindow = OnViewSetList();
    pWindow->AddClip(clip);
}

void CTavrelApp::OnFileNewBank()
{
    const int nCount = m_pDocument->m_nNameCount;
    if (nCount <= 0)
    {
        ShowMessage(LocalText("TavrelApp",
                              "Cannot make a new bank: open a bank first; the new bank takes its "
                              "header and its first arrangement as the template."));
        return;
    }
    bool bOk = false;
    const int nRecords = QInputDialog::getInt(
        m_pMainFrame.get(), QCoreApplication::translate("TavrelApp", "New Bank"),
        QCoreApplication::translate(
            "TavrelApp", "Number of arrangements (each a copy of %1 with the name cleared):")
            .arg(QString::fromLatin1(m_pDocument->GetRecordName(0)).trimmed()),
        nCount, 1, tavrel::format::MostRecords(m_pDocument->RecordSize()), 1, &bOk);
    if (!bOk)
        return;
    const QString strPath = m_pDialogs->GetSaveFileName(m_pMainFrame.get(), BankFileFilter(),
                                                        BankFileSuffix(), QString());
    if (strPath.isEmpty())
        return;
    if (m_pDocument->WriteNewBank(LocalPath(strPath), nRecords))
        OpenDocumentFile(strPath);
}
