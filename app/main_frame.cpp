/*
 * Hosts the view of one document and turns each File menu choice into a call on that document. The
 * title is a copy of the document's, so each handler ends with UpdateTitle once the document has
 * been called. Paths pass between Qt's strings and the document's bytes through QFile's encodeName
 * and decodeName, as the document takes file names in the system's own encoding.
 */
#include "app/main_frame.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "app/tavrel_doc.h"
#include "app/tavrel_view.h"

namespace
{

const QString kBankFilter = QStringLiteral("Korg Arrangements (*.arr);;All Files (*)");

} // namespace

// The view has the frame as its parent, so Qt deletes it with the window.
CMainFrame::CMainFrame(CTavrelDoc* pDocument, QWidget* pParent)
    : QMainWindow(pParent), m_pDocument(pDocument), m_pView(new CTavrelView(pDocument, this))
{
    setCentralWidget(m_pView);

    QMenu* pFile = menuBar()->addMenu(tr("&File"));
    pFile->addAction(tr("&New"), QKeySequence::New, this, &CMainFrame::OnFileNew);
    pFile->addAction(tr("&Open..."), QKeySequence::Open, this, &CMainFrame::OnFileOpen);
    pFile->addAction(tr("Save &As..."), this, &CMainFrame::OnFileSaveAs);
    pFile->addSeparator();
    pFile->addAction(tr("E&xit"), this, &QWidget::close);

    resize(800, 300);
    UpdateTitle();
}

CMainFrame::~CMainFrame() = default;

CTavrelView* CMainFrame::GetView() const
{
    return m_pView;
}

void CMainFrame::UpdateTitle()
{
    setWindowTitle(QFile::decodeName(m_pDocument->GetTitle().c_str()) + QStringLiteral(" - Tavrel"));
}

void CMainFrame::OnFileNew()
{
    m_pDocument->NewDocument();
    UpdateTitle();
}

void CMainFrame::OnFileOpen()
{
    const QString strPath = QFileDialog::getOpenFileName(this, tr("Open"), QString(), kBankFilter);
    // A cancelled dialog gives an empty path, and the current document stays.
    if (strPath.isEmpty())
        return;
    m_pDocument->OpenDocumentFile(QFile::encodeName(strPath).constData());
    UpdateTitle();
}

void CMainFrame::OnFileSaveAs()
{
    QFileDialog dialog(this, tr("Save As"), QFile::decodeName(m_pDocument->GetPathName().c_str()),
                       kBankFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix gets this one: "song" becomes "song.arr".
    dialog.setDefaultSuffix(QStringLiteral("arr"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_pDocument->SaveDocument(QFile::encodeName(dialog.selectedFiles().constFirst()).constData());
    UpdateTitle();
}
