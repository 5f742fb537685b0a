// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/main_frame.h"

#include "app/editor/arrangement_panel.h"
#include "app/editor/bank_history.h"
#include "app/editor/editor_history.h"
#include "app/editor/grid_find.h"
#include "app/editor/grid_hints.h"
#include "app/editor/library_dock.h"
#include "app/editor/library_source.h"
#include "app/editor/local_path.h"
#include "app/editor/local_text.h"
#include "app/editor/message_sink.h"
#include "app/editor/shell_settings.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "app/shell/frame_commands.h"
#include "app/shell/frame_status_bar.h"
#include "app/shell/pane_focus.h"
#include "app/shell/shell_help.h"
#include "app/shell/shell_pictures.h"
#include "app/shell/shell_strings.h"
#include "app/shell/start_up_style.h"
#include "app/shell/window_activation.h"
#include "history/history.h"
#include "image/disk_image.h"
#include "res/shell_resource_ids.h"
#include "res/shell_resources.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
// The window's size without a screen to measure: a view of 800 by 240 pixels or more shows a
// full page with cells 100 by 30.
constexpr QSize kDefaultSize(808, 340);
// How long a note of the editor stays in the status bar.
constexpr int kNoteMs = 8000;
// Until the profile remembers a size, the window takes this share of the screen's available
// area, in both directions.
constexpr int kScreenShareNumerator = 3;
constexpr int kScreenShareDenominator = 4;
// The panel goes back beside the grid only when the window is this much wider than both
// need, so that a window resized near the limit does not move it to and fro.
constexpr int kPanelReturnMargin = 24;
// With the panel below it, the grid's share of the height: eight rows of the highest cells and
// room for Find's field.
constexpr int kGridHeightAbovePanel = kGridColumns * kMaxCellHeight + 40;

QSize DefaultWindowSize(const QScreen* pScreen)
{
    if (pScreen == nullptr)
        return kDefaultSize;
    const QSize available = pScreen->availableGeometry().size();
    return QSize(available.width() * kScreenShareNumerator / kScreenShareDenominator,
                 available.height() * kScreenShareNumerator / kScreenShareDenominator);
}

QString WhatsThisText(int nId)
{
    const char* pszText = tavrel::res::FindWhatsThis(nId);
    return pszText ? QCoreApplication::translate(tavrel::res::kWhatsThisContext, pszText)
                   : QString();
}

// The keys of the window's Edit commands belong to the text field that has the focus (Find's
// field, the panel's tempo, a dialog's name): they work on its text and never write into the
// bank. Where the desktop's key scheme gives a line edit no meaning for one of them (Ctrl+Y and
// Alt+Backspace on X11), the field undoes or redoes its text, as the Edit menu names them.
class TextFieldEditKeys : public QObject
{
public:
    explicit TextFieldEditKeys(QObject* pParent) : QObject(pParent)
    {
        using namespace tavrel::res;
        for (int i = 0; i < kMainAcceleratorsSize; ++i)
        {
            const AcceleratorResource& key = kMainAccelerators[i];
            const QKeySequence keys =
                QKeySequence::fromString(QLatin1String(key.pszKeys), QKeySequence::PortableText);
            if (keys.isEmpty())
                continue;
            switch (key.nCommand)
            {
            case ID_EDIT_UNDO:
                m_undo.append(keys[0]);
                break;
            case ID_EDIT_REDO:
                m_redo.append(keys[0]);
                break;
            case ID_EDIT_COPY:
            case ID_EDIT_CUT:
            case ID_EDIT_PASTE:
            case ID_EDIT_SELECT_ALL:
            case ID_EDIT_INSERT_COPY:
            case ID_EDIT_DELETE_RECORDS:
                m_other.append(keys[0]);
                break;
            default:
                break;
            }
        }
    }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        const QEvent::Type type = pEvent->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
            return false;
        QLineEdit* pField = TextField(pWatched);
        if (pField == nullptr)
            return false;
        const QKeyCombination key = static_cast<QKeyEvent*>(pEvent)->keyCombination();
        const bool bUndo = m_undo.contains(key);
        const bool bRedo = m_redo.contains(key);
        if (!bUndo && !bRedo && !m_other.contains(key))
            return false;
        if (type == QEvent::ShortcutOverride)
        {
            pEvent->accept();
            return true;
        }
        if (!bUndo && !bRedo)
            return false;
        if (!pField->isReadOnly())
            bUndo ? pField->undo() : pField->redo();
        return true;
    }

private:
    static QLineEdit* TextField(QObject* pObject)
    {
        if (pObject != QApplication::focusWidget())
            return nullptr;
        if (auto* pField = qobject_cast<QLineEdit*>(pObject))
            return pField;
        if (qobject_cast<QAbstractSpinBox*>(pObject) != nullptr)
            return pObject->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
        return nullptr;
    }

    QList<QKeyCombination> m_undo;
    QList<QKeyCombination> m_redo;
    QList<QKeyCombination> m_other;
};

// Calls a function on every update of the document.
class DocumentFollower : public DocumentView
{
public:
    explicit DocumentFollower(std::function<void()> onUpdate) : m_onUpdate(std::move(onUpdate)) {}
    void OnUpdate(DocumentView*) override { m_onUpdate(); }

private:
    std::function<void()> m_onUpdate;
};

// What the history says the next step of Undo (or Redo) does, "Paste of 8 arrangements";
// empty when there is none.
QString NextStepDescription(const QUndoStack* pStack, bool bRedo)
{
    return bRedo ? pStack->redoText() : pStack->undoText();
}

// The object name of the Library dock, by which the window's saved state knows it.
constexpr char kLibraryDockName[] = "LibraryDock";

// Whether a state saved by QMainWindow::saveState may show the dock of that object name: each
// dock there is its name (a QDataStream string: a 32-bit big-endian length in bytes, then
// UTF-16 big-endian) followed by a byte of flags whose lowest bit says it is shown. False only
// for an empty state, one that does not name the dock, or one that names it hidden wherever
// it does.
bool StateMayShowDock(const QByteArray& state, const char* pszName)
{
    const QString strName = QLatin1String(pszName);
    QByteArray encoded;
    const auto nBytes = static_cast<quint32>(strName.size() * 2);
    for (int nShift = 24; nShift >= 0; nShift -= 8)
        encoded.append(static_cast<char>((nBytes >> nShift) & 0xff));
    for (const QChar c : strName)
    {
        encoded.append(static_cast<char>(c.unicode() >> 8));
        encoded.append(static_cast<char>(c.unicode() & 0xff));
    }
    constexpr char kShown = 1;
    for (qsizetype nAt = state.indexOf(encoded); nAt >= 0;
         nAt = state.indexOf(encoded, nAt + encoded.size()))
    {
        const qsizetype nFlags = nAt + encoded.size();
        if (nFlags >= state.size() || (state.at(nFlags) & kShown) != 0)
            return true;
    }
    return false;
}

// One for the application, however many frames it has.
void InstallTextFieldEditKeys()
{
    constexpr char kName[] = "tavrelTextFieldEditKeys";
    if (qApp == nullptr ||
        qApp->findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
        return;
    auto* pKeys = new TextFieldEditKeys(qApp);
    pKeys->setObjectName(QLatin1String(kName));
    qApp->installEventFilter(pKeys);
}
} // namespace

CMainFrame::CMainFrame(CTavrelDoc* pDocument, QWidget* pParent)
    : QMainWindow(pParent), m_pDocument(pDocument), m_pCommands(new FrameCommands(this))
{
    m_pCommands->BuildMenuBar(menuBar());
    setContextMenuPolicy(Qt::NoContextMenu);
    resize(DefaultWindowSize(screen()));
    UpdateTitle();

    m_pCommands->SetHandler(ID_HELP_FINDER, [this] { OnHelpFinder(); });
    m_pCommands->SetHandler(ID_HELP_INDEX, [this] { OnHelpFinder(); });
    m_pCommands->SetHandler(ID_HELP_USING, [this] { OnHelp(); });
    m_pCommands->SetHandler(ID_HELP, [this] { OnHelp(); });
    m_pCommands->SetHandler(ID_CONTEXT_HELP, [this] { OnContextHelp(); });
    m_pCommands->SetHandler(AFX_IDW_TOOLBAR, [this] { OnViewToolBar(); });
    m_pCommands->SetHandler(AFX_IDW_STATUS_BAR, [this] { OnViewStatusBar(); });
    m_pCommands->SetHandler(ID_VIEW_ARRANGEMENT_PANEL, [this] { OnViewArrangementPanel(); });
    m_pCommands->SetHandler(ID_VIEW_LIBRARY, [this] { OnViewLibrary(); });
    m_pCommands->SetHandler(ID_EDIT_FIND, [this] {
        if (m_pFind != nullptr)
            m_pFind->OnEditFind();
    });
    m_pCommands->SetHandler(ID_VIEW_NEXT_PAGE, [this] {
        if (m_pView != nullptr)
            m_pView->TurnPage(1);
    });
    m_pCommands->SetHandler(ID_VIEW_PREV_PAGE, [this] {
        if (m_pView != nullptr)
            m_pView->TurnPage(-1);
    });
    m_pCommands->SetHandler(ID_APP_EXIT, [this] { close(); });
    m_pCommands->SetHandler(ID_NEXT_PANE, [this] { OnNextPane(true); });
    m_pCommands->SetHandler(ID_PREV_PANE, [this] { OnNextPane(false); });
    InstallTextFieldEditKeys();
    m_pDocumentFollower = std::make_unique<DocumentFollower>([this] {
        UpdateTitle();
        UpdateEditCommands();
    });
    m_pDocument->AddView(m_pDocumentFollower.get());
}

CMainFrame::~CMainFrame()
{
    m_pDocument->RemoveView(m_pDocumentFollower.get());
    // The history's stack tells the frame of its clearing; it goes while the frame is whole.
    if (m_pHistory != nullptr)
    {
        m_pHistory->UndoStack()->disconnect(this);
        delete m_pHistory;
        m_pHistory = nullptr;
    }
}

int CMainFrame::OnCreate()
{
    // The client area: the one view of the document.
    m_pView = new CTavrelView(m_pDocument, this);
    m_pView->setWhatsThis(WhatsThisText(tavrel::res::kWhatsThisView));
    setCentralWidget(m_pView);
    // The grid also changes width while the window keeps its own: when the separator beside
    // the panel is dragged.
    m_pView->installEventFilter(this);
    m_pHistory = new BankEditHistory(m_pDocument, this);
    m_pView->SetHistory(m_pHistory);
    ConnectEditCommands();

    m_wndToolBar = new QToolBar(QCoreApplication::translate("MainFrame", "Toolbar"), this);
    m_wndToolBar->setObjectName(QStringLiteral("ToolBar%1").arg(AFX_IDW_TOOLBAR));
    if (!m_pCommands->LoadToolBar(m_wndToolBar, kMainFrameResource, false))
        return -1;
    m_wndToolBar->setWhatsThis(WhatsThisText(tavrel::res::kWhatsThisToolBar));

    m_wndStatusBar = new FrameStatusBar(this);
    const int anIndicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM,
                                ID_INDICATOR_SCRL};
    if (!m_wndStatusBar->SetIndicators(anIndicators, 4))
        return -1;
    setStatusBar(m_wndStatusBar);
    // The editor's notes (a name cut to its field, a character refused) show for a while in
    // the message pane.
    SetNoteSink([pBar = QPointer<FrameStatusBar>(m_wndStatusBar)](const std::string& strText) {
        if (pBar)
            pBar->showMessage(QFile::decodeName(strText.c_str()), kNoteMs);
        else
            std::fprintf(stderr, "%s\n", strText.c_str());
    });

    // Tooltips come with the buttons; the prompts follow the pointer over buttons and menus;
    // a floating toolbar takes the shape its buttons need.
    m_wndStatusBar->WatchToolBar(m_wndToolBar);
    for (QMenu* pMenu : m_pCommands->Menus())
        m_wndStatusBar->WatchMenu(pMenu);

    m_wndToolBar->setMovable(true);
    m_wndToolBar->setFloatable(true);
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);

    QAction* pToolBarToggle = m_pCommands->Action(AFX_IDW_TOOLBAR);
    QAction* pStatusBarToggle = m_pCommands->Action(AFX_IDW_STATUS_BAR);
    pToolBarToggle->setChecked(true);
    pStatusBarToggle->setChecked(true);
    connect(m_wndToolBar, &QToolBar::visibilityChanged, pToolBarToggle, &QAction::setChecked);
    CreateArrangementParts();
    return 0;
}

void CMainFrame::CreateArrangementParts()
{
    m_pArrangementPanel = new ArrangementPanel(m_pDocument, this);
    m_pArrangementPanel->SetHistory(m_pHistory);
    m_pArrangementPanel->FollowCurrentCell(m_pView);
    m_pArrangementPanel->setWhatsThis(WhatsThisText(tavrel::res::kWhatsThisArrangementPanel));
    addDockWidget(Qt::RightDockWidgetArea, m_pArrangementPanel);
    // The panel's own floating, docking and hiding give the grid other widths.
    connect(m_pArrangementPanel, &QDockWidget::topLevelChanged, this,
            &CMainFrame::QueuePanelPlacement);
    connect(m_pArrangementPanel, &QDockWidget::dockLocationChanged, this,
            &CMainFrame::QueuePanelPlacement);
    QAction* pPanelToggle = m_pCommands->Action(ID_VIEW_ARRANGEMENT_PANEL);
    pPanelToggle->setChecked(true);
    // The frame may be half destroyed when the panel is hidden for the last time.
    connect(m_pArrangementPanel, &QDockWidget::visibilityChanged, pPanelToggle,
            [pPanel = m_pArrangementPanel, pPanelToggle] {
                pPanelToggle->setChecked(!pPanel->isHidden());
            });

    // The pane keys work in the panel also while it floats, a window of its own.
    m_pArrangementPanel->addActions(
        {m_pCommands->Action(ID_NEXT_PANE), m_pCommands->Action(ID_PREV_PANE)});

    m_pFind = new GridFind(m_pView, m_pArrangementPanel->Naming());
    connect(m_pArrangementPanel, &ArrangementPanel::namesChanged, m_pFind, &GridFind::Refresh);
    new GridToolTips(m_pView, m_pArrangementPanel->Naming());
    // Before the lock indicators, after the message pane.
    m_wndStatusBar->insertPermanentWidget(1, new PageIndicatorLabel(m_pView, m_wndStatusBar));
    PlaceArrangementPanel();
}

LibraryDock* CMainFrame::GetLibrary()
{
    if (m_pLibrary == nullptr && m_pView != nullptr)
        CreateLibrary();
    return m_pLibrary;
}

void CMainFrame::CreateLibrary()
{
    m_pLibrary = new LibraryDock(m_pDocument, m_pView, m_pHistory, MakeCatalogSource(), this);
    Q_ASSERT(m_pLibrary->objectName() == QLatin1String(kLibraryDockName));
    m_pLibrary->setWhatsThis(WhatsThisText(ID_VIEW_LIBRARY));
    // The window's state, restored before the dock was made, kept its place (and whether it
    // is shown or floats) for it.
    if (!restoreDockWidget(m_pLibrary))
    {
        // Under the panel when the panel is below the grid, so that the two never need the
        // width of both side by side.
        if (m_pArrangementPanel != nullptr && !m_pArrangementPanel->isFloating() &&
            dockWidgetArea(m_pArrangementPanel) == Qt::BottomDockWidgetArea)
            splitDockWidget(m_pArrangementPanel, m_pLibrary, Qt::Vertical);
        else
            addDockWidget(Qt::BottomDockWidgetArea, m_pLibrary);
        m_pLibrary->hide();
    }
    if (m_pProfile != nullptr)
        m_pLibrary->RestoreState(*m_pProfile);
    QAction* pToggle = m_pCommands->Action(ID_VIEW_LIBRARY);
    pToggle->setChecked(!m_pLibrary->isHidden());
    connect(m_pLibrary, &QDockWidget::visibilityChanged, pToggle,
            [pLibrary = m_pLibrary, pToggle] { pToggle->setChecked(!pLibrary->isHidden()); });
    connect(m_pLibrary, &LibraryDock::openBankRequested, this,
            [this](const QString& strPath) { Q_EMIT bankOpenRequested(strPath); });
    m_pLibrary->addActions(
        {m_pCommands->Action(ID_NEXT_PANE), m_pCommands->Action(ID_PREV_PANE), pToggle});
}

int CMainFrame::GridMinimumWidth()
{
    return kGridColumns * GridMinimumCellWidth();
}

int CMainFrame::GridReadableWidth()
{
    return kGridColumns * GridReadableCellWidth();
}

void CMainFrame::PlaceArrangementPanel()
{
    m_bPlacementQueued = false;
    bool bWindowResized = m_bWindowResized;
    m_bWindowResized = false;
    ArrangementPanel* pPanel = m_pArrangementPanel;
    if (pPanel == nullptr || m_pView == nullptr)
        return;
    const int nGridMinimum = GridMinimumWidth();
    const int nGridReadable = GridReadableWidth();
    const Qt::DockWidgetArea area = dockWidgetArea(pPanel);
    const bool bBeside = !pPanel->isFloating() && !pPanel->isHidden() &&
                         (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea);
    if (bBeside)
    {
        m_bPanelMovedBelow = false;
        if (m_pView->width() < nGridReadable && isVisible())
        {
            m_panelSide = area;
            m_nPanelSideWidth = pPanel->width();
            m_nWidthMovedBelow = width();
            m_bPanelMovedBelow = true;
            // One above the other with the Library when that is below the grid too, not beside
            // it.
            if (m_pLibrary != nullptr && !m_pLibrary->isFloating() &&
                dockWidgetArea(m_pLibrary) == Qt::BottomDockWidgetArea)
                splitDockWidget(m_pLibrary, pPanel, Qt::Vertical);
            else
                addDockWidget(Qt::BottomDockWidgetArea, pPanel);
            bWindowResized = true;
        }
    }
    else if (m_bPanelMovedBelow && !pPanel->isFloating() && area == Qt::BottomDockWidgetArea)
    {
        // The room the panel would have beside a grid whose cells hold the longest names, out
        // of the grid's width now. Only a window grown since the panel moved down brings it back,
        // so that no layout can move it to and fro by itself.
        const int nPanelMinimum =
            std::max(pPanel->minimumSizeHint().width(), pPanel->minimumWidth());
        const int nSeparator =
            style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
        const int nRoom = m_pView->width() - nGridReadable - nSeparator - kPanelReturnMargin;
        if (width() > m_nWidthMovedBelow && nRoom >= nPanelMinimum)
        {
            m_bPanelMovedBelow = false;
            addDockWidget(m_panelSide, pPanel);
            resizeDocks({pPanel}, {std::clamp(m_nPanelSideWidth, nPanelMinimum, nRoom)},
                        Qt::Horizontal);
        }
    }
    // Beside the grid the panel gives way rather than the window refusing to narrow; anywhere
    // else the window keeps the grid wide enough for its names.
    const bool bNowBeside = !pPanel->isFloating() && !pPanel->isHidden() &&
                            (dockWidgetArea(pPanel) == Qt::LeftDockWidgetArea ||
                             dockWidgetArea(pPanel) == Qt::RightDockWidgetArea);
    m_pView->setMinimumWidth(bNowBeside ? 0 : nGridMinimum);
    if (QLayout* pLayout = layout())
        pLayout->activate();
    // Below the grid for want of room, the panel leaves the grid the height of its full-sized
    // rows and Find's field whenever the window changes size; a drag on the separator between
    // them is the user's to keep.
    if (m_bPanelMovedBelow && bWindowResized && dockWidgetArea(pPanel) == Qt::BottomDockWidgetArea)
    {
        const int nShared = m_pView->height() + pPanel->height();
        resizeDocks({pPanel}, {std::max(nShared - kGridHeightAbovePanel, 0)}, Qt::Vertical);
        if (QLayout* pLayout = layout())
            pLayout->activate();
    }
}

void CMainFrame::QueuePanelPlacement()
{
    if (m_bPlacementQueued)
        return;
    m_bPlacementQueued = true;
    QMetaObject::invokeMethod(this, &CMainFrame::PlaceArrangementPanel, Qt::QueuedConnection);
}

void CMainFrame::resizeEvent(QResizeEvent* pEvent)
{
    QMainWindow::resizeEvent(pEvent);
    m_bWindowResized = true;
    QueuePanelPlacement();
}

bool CMainFrame::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pView && pEvent->type() == QEvent::Resize)
        QueuePanelPlacement();
    // The grid's first paint: the commands ask the history once this paint is done.
    if (pWatched == m_pView && pEvent->type() == QEvent::Paint && m_bHistoryAsOpened)
        QTimer::singleShot(0, this, &CMainFrame::ReleaseHistoryHold);
    return QMainWindow::eventFilter(pWatched, pEvent);
}

QUndoStack* CMainFrame::GetUndoStack() const
{
    return m_pHistory != nullptr ? m_pHistory->UndoStack() : nullptr;
}

void CMainFrame::ConnectEditCommands()
{
    m_pCommands->SetHandler(ID_EDIT_UNDO, [this] { m_pHistory->Undo(); });
    m_pCommands->SetHandler(ID_EDIT_REDO, [this] { m_pHistory->Redo(); });
    m_pCommands->SetHandler(ID_EDIT_HISTORY, [this] { OnEditHistory(); });
    m_pCommands->SetHandler(ID_FILE_REVERT, [this] { OnFileRevert(); });
    m_pCommands->SetHandler(ID_EDIT_COPY, [this] { m_pView->OnEditCopy(); });
    m_pCommands->SetHandler(ID_EDIT_PASTE, [this] { m_pView->OnEditPaste(); });
    m_pCommands->SetHandler(ID_EDIT_SELECT_ALL, [this] { m_pView->OnEditSelectAll(); });
    m_pCommands->SetHandler(ID_EDIT_INSERT_COPY, [this] { m_pView->OnInsertCopy(); });
    m_pCommands->SetHandler(ID_EDIT_DELETE_RECORDS, [this] { m_pView->OnDeleteRecords(); });
    m_pCommands->SetHandler(ID_EDIT_PROPERTIES, [this] { m_pView->OnEditProperties(); });
    // The grid's context menu (a right click, the Menu key, Shift+F10) holds the same commands.
    for (const int nCommand :
         {ID_EDIT_PROPERTIES, ID_SEPARATOR, ID_EDIT_UNDO, ID_EDIT_REDO, ID_SEPARATOR, ID_EDIT_COPY,
          ID_EDIT_PASTE, ID_EDIT_INSERT_COPY, ID_EDIT_DELETE_RECORDS, ID_EDIT_ADD_TO_SET_LIST,
          ID_SEPARATOR, ID_EDIT_SELECT_ALL})
    {
        if (nCommand != ID_SEPARATOR)
        {
            m_pView->addAction(m_pCommands->Action(nCommand));
            continue;
        }
        auto* pSeparator = new QAction(m_pView);
        pSeparator->setSeparator(true);
        m_pView->addAction(pSeparator);
    }
    QUndoStack* pStack = m_pHistory->UndoStack();
    connect(pStack, &QUndoStack::indexChanged, this, &CMainFrame::UpdateEditCommands);
    connect(pStack, &QUndoStack::canUndoChanged, this, &CMainFrame::UpdateEditCommands);
    connect(pStack, &QUndoStack::canRedoChanged, this, &CMainFrame::UpdateEditCommands);
    connect(pStack, &QUndoStack::undoTextChanged, this, &CMainFrame::UpdateEditCommands);
    connect(pStack, &QUndoStack::redoTextChanged, this, &CMainFrame::UpdateEditCommands);
    connect(m_pHistory, &BankEditHistory::stepsChanged, this, &CMainFrame::UpdateEditCommands);
    connect(m_pView, &CTavrelView::currentCellChanged, this, &CMainFrame::UpdateEditCommands);
    connect(m_pView, &CTavrelView::selectionChanged, this, &CMainFrame::UpdateEditCommands);
    connect(m_pView, &CTavrelView::pageChanged, this, &CMainFrame::UpdateEditCommands);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
            &CMainFrame::UpdateEditCommands);
    UpdateEditCommands();
}

void CMainFrame::UpdateEditCommands()
{
    if (m_pHistory == nullptr || m_pView == nullptr)
        return;
    QUndoStack* pStack = m_pHistory->UndoStack();
    // While the history is held (HoldHistoryUntilPainted) and the session has no steps of its
    // own, a bank that no step named when it was opened has none still.
    const bool bNoHistory =
        m_bHistoryAsOpened && pStack->count() == 0 && m_pDocument->OpenedWithoutHistory();
    // After the session's own steps, Undo and Redo reach into the bank's shared history.
    const auto StepText = [&](bool bRedo) {
        if (bRedo ? pStack->canRedo() : pStack->canUndo())
            return NextStepDescription(pStack, bRedo);
        if (bNoHistory)
            return QString();
        const std::string strText = m_pDocument->HistoryUndoText(bRedo);
        return strText.size() > 5 ? QString::fromStdString(strText.substr(5)) : QString();
    };
    const QString strUndo = StepText(false);
    const QString strRedo = StepText(true);
    m_pCommands->Action(ID_EDIT_UNDO)->setEnabled(pStack->canUndo() || !strUndo.isEmpty());
    m_pCommands->Action(ID_EDIT_REDO)->setEnabled(pStack->canRedo() || !strRedo.isEmpty());
    m_pCommands->SetStepText(ID_EDIT_UNDO, strUndo);
    m_pCommands->SetStepText(ID_EDIT_REDO, strRedo);
    const bool bBank = !m_pDocument->GetBankPath().empty() && EditorHistory() != nullptr;
    m_pCommands->Action(ID_EDIT_HISTORY)->setEnabled(bBank);
    m_pCommands->Action(ID_FILE_REVERT)
        ->setEnabled(bBank && !bNoHistory && m_pDocument->CanRevertToOpened());
    m_pCommands->Action(ID_EDIT_COPY)->setEnabled(m_pView->CanCopy());
    m_pCommands->Action(ID_EDIT_PASTE)->setEnabled(m_pView->CanPaste());
    m_pCommands->Action(ID_EDIT_SELECT_ALL)->setEnabled(m_pDocument->m_nNameCount > 0);
    m_pCommands->Action(ID_EDIT_PROPERTIES)->setEnabled(m_pView->CanEditProperties());
    m_pCommands->Action(ID_EDIT_INSERT_COPY)->setEnabled(m_pView->CanChangeCount());
    m_pCommands->Action(ID_EDIT_DELETE_RECORDS)->setEnabled(m_pView->CanChangeCount());
    m_pCommands->Action(ID_VIEW_NEXT_PAGE)
        ->setEnabled(m_pView->CurrentPage() + 1 < m_pView->PageCount());
    m_pCommands->Action(ID_VIEW_PREV_PAGE)->setEnabled(m_pView->CurrentPage() > 0);
}

void CMainFrame::OnEditHistory()
{
    tavrel::history::CHistory* pHistory = EditorHistory();
    const std::string strBank = m_pDocument->GetBankPath();
    if (pHistory == nullptr || strBank.empty())
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(QCoreApplication::translate("MainFrame", "History"));
    auto* pLayout = new QVBoxLayout(&dialog);
    auto* pLabel =
        new QLabel(QCoreApplication::translate(
                       "MainFrame", "Changes to %1, newest first, from every program and session. "
                                    "Choose one to undo it and every change after it; the undos "
                                    "are changes too.")
                       .arg(QFile::decodeName(strBank.c_str())),
                   &dialog);
    pLabel->setWordWrap(true);
    auto* pList = new QListWidget(&dialog);
    pLabel->setBuddy(pList);
    for (const tavrel::history::HistoryStep& step :
         pHistory->Steps(tavrel::history::BankKey(strBank), 10000))
    {
        QString strText = QStringLiteral("%1   %2   %3")
                              .arg(QDateTime::fromMSecsSinceEpoch(step.nTimeMs)
                                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                   QString::fromStdString(step.strProgram),
                                   QString::fromStdString(tavrel::history::Title(step)));
        if (pHistory->IsUndone(step))
            strText += QCoreApplication::translate("MainFrame", "   (undone)");
        auto* pItem = new QListWidgetItem(strText, pList);
        pItem->setData(Qt::UserRole, step.nId);
    }
    pList->setCurrentRow(0);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    pButtons->button(QDialogButtonBox::Ok)
        ->setText(QCoreApplication::translate("MainFrame", "&Undo to Here"));
    pButtons->button(QDialogButtonBox::Ok)->setEnabled(pList->count() > 0);
    connect(pButtons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(pList, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    pLayout->addWidget(pLabel);
    pLayout->addWidget(pList);
    pLayout->addWidget(pButtons);
    dialog.resize(640, 400);
    if (dialog.exec() != QDialog::Accepted || pList->currentItem() == nullptr)
        return;
    UndoHistoryTo(pList->currentItem()->data(Qt::UserRole).toLongLong());
}

void CMainFrame::ReleaseHistoryHold()
{
    if (!m_bHistoryAsOpened)
        return;
    m_bHistoryAsOpened = false;
    UpdateEditCommands();
}

void CMainFrame::UndoHistoryTo(long long nStep)
{
    m_bHistoryAsOpened = false;
    m_pDocument->UndoHistoryBackTo(nStep);
    // The session's steps are in the history too: Undo and Redo now go by the history.
    m_pHistory->Clear();
    UpdateEditCommands();
}

void CMainFrame::OnFileRevert()
{
    m_bHistoryAsOpened = false;
    m_pDocument->RevertToOpened();
    m_pHistory->Clear();
    UpdateEditCommands();
}

void CMainFrame::UpdateTitle()
{
    const bool bHoldsBank =
        m_pDocument->m_pArrangementFile != nullptr && !m_pDocument->GetBankPath().empty();
    const std::string strTitle = bHoldsBank || m_pDocument->GetPathName().empty()
                                     ? m_pDocument->GetTitle()
                                     : std::string(DocumentBase::kUntitled);
    const QString strShown = !bHoldsBank && strTitle == DocumentBase::kUntitled
                                 ? QCoreApplication::translate("MainFrame", "Untitled")
                                 : QFile::decodeName(strTitle.c_str());
    setWindowTitle(strShown + QStringLiteral(" - ") + DocTemplateField(0));
}

void CMainFrame::OnNextPane(bool bForward)
{
    std::vector<FocusPart> parts;
    if (m_pView != nullptr && m_pView->isVisible())
        parts.push_back({m_pView, [this] { m_pView->setFocus(Qt::ShortcutFocusReason); }});
    // The panel's own first control: the tempo while it shows an arrangement. A dock that shares
    // its place with another as tabs comes to the front first.
    if (m_pArrangementPanel != nullptr && m_pArrangementPanel->isVisible())
        parts.push_back({m_pArrangementPanel, [this] {
                             m_pArrangementPanel->raise();
                             m_pArrangementPanel->FocusFirstControl();
                         }});
    // Over the grid, so after it.
    if (m_pFind != nullptr && m_pFind->IsOpen() && m_pFind->Field()->isVisible())
        parts.push_back(
            {m_pFind->Field(), [this] { m_pFind->Field()->setFocus(Qt::ShortcutFocusReason); }});
    if (m_pLibrary != nullptr && m_pLibrary->isVisible())
        parts.push_back({m_pLibrary, [this] {
                             m_pLibrary->raise();
                             m_pLibrary->Table()->setFocus(Qt::ShortcutFocusReason);
                         }});
    MoveFocusBetween(parts, bForward);
}

void CMainFrame::LayOutHidden()
{
    setAttribute(Qt::WA_DontShowOnScreen, true);
    show();
    // No event loop runs before the grid is printed.
    PlaceArrangementPanel();
    hide();
    setAttribute(Qt::WA_DontShowOnScreen, false);
}

void CMainFrame::Activate(const QString& strToken)
{
    ActivateWithToken(this, strToken);
}

void CMainFrame::LoadPictures()
{
    setWindowIcon(ApplicationIcon());
    m_pCommands->LoadToolBarPictures(kMainFrameResource);
}

void CMainFrame::CompleteAfterFirstPaint()
{
    if (StartUpStyle* pStyle = qobject_cast<StartUpStyle*>(QApplication::style()))
        pStyle->ShowIcons();
    LoadPictures();
    if (m_pArrangementPanel != nullptr)
        m_pArrangementPanel->CompleteArrangementPage();
    ReleaseHistoryHold();
}

void CMainFrame::RestoreWindowSettings(ShellProfile& profile)
{
    m_pProfile = &profile;
    QSettings& settings = profile.Settings();
    restoreGeometry(settings.value(QLatin1String(shell_settings::kWindowGeometry)).toByteArray());
    const QByteArray state =
        settings.value(QLatin1String(shell_settings::kWindowState)).toByteArray();
    restoreState(state);
    m_pCommands->Action(AFX_IDW_TOOLBAR)->setChecked(!m_wndToolBar->isHidden());
    m_pCommands->Action(AFX_IDW_STATUS_BAR)->setChecked(!m_wndStatusBar->isHidden());
    m_pCommands->Action(ID_VIEW_ARRANGEMENT_PANEL)->setChecked(!m_pArrangementPanel->isHidden());
    // The Library is made now only if the window shows it; else when it is first asked for.
    if (m_pLibrary != nullptr)
        m_pLibrary->RestoreState(profile);
    else if (StateMayShowDock(state, kLibraryDockName))
        CreateLibrary();
    // A panel kept below the grid of a window too narrow to have it beside was put there for
    // want of room; it goes to the right once there is room.
    if (dockWidgetArea(m_pArrangementPanel) == Qt::BottomDockWidgetArea &&
        width() < GridReadableWidth() + m_pArrangementPanel->minimumSizeHint().width() +
                      kPanelReturnMargin)
    {
        m_bPanelMovedBelow = true;
        m_panelSide = Qt::RightDockWidgetArea;
        m_nPanelSideWidth = m_pArrangementPanel->sizeHint().width();
        m_nWidthMovedBelow = 0;
    }
    PlaceArrangementPanel();
}

void CMainFrame::SaveWindowSettings() const
{
    if (m_pProfile == nullptr)
        return;
    // A Library never made is saved in the place the restored state gave it.
    m_pProfile->SetValue(shell_settings::kWindowGeometry, saveGeometry());
    m_pProfile->SetValue(shell_settings::kWindowState, saveState());
    if (m_pLibrary != nullptr)
        m_pLibrary->SaveState(*m_pProfile);
}

bool CMainFrame::event(QEvent* pEvent)
{
    // The status bar follows the commands' own prompts; Qt's status tips carry none.
    if (pEvent->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(pEvent);
}

namespace
{
// The file a drop names: a local file's URL, or the path text of a bank inside a disk image
// ("IMAGE.img::NAME.ARR") dropped as text. Empty for anything else.
QString DroppedPath(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    if (!urls.isEmpty())
        return urls.first().isLocalFile() ? PathFromFileUrl(urls.first()) : QString();
    const QString strText = data.text().trimmed();
    std::string strImage;
    std::string strName;
    if (strText.contains(QLatin1Char('\n')) ||
        !tavrel::image::SplitImagePath(PathToLocal(strText).toStdString(), strImage, strName) ||
        !QFileInfo(PathFromLocal(QByteArray::fromStdString(strImage))).isFile())
        return {};
    return strText;
}
} // namespace

void CMainFrame::dragEnterEvent(QDragEnterEvent* pEvent)
{
    if (!DroppedPath(*pEvent->mimeData()).isEmpty())
        pEvent->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* pEvent)
{
    const QString strPath = DroppedPath(*pEvent->mimeData());
    if (strPath.isEmpty())
        return;
    pEvent->acceptProposedAction();
    Activate();
    Q_EMIT fileDropped(strPath);
}

void CMainFrame::closeEvent(QCloseEvent* pEvent)
{
    SaveWindowSettings();
    QMainWindow::closeEvent(pEvent);
}

void CMainFrame::ShowHelpFailure()
{
    const QString strPath = HelpFilePath();
    ShowMessage(
        strPath.isEmpty()
            ? LocalText("MainFrame", "Tavrel's help is not installed.")
            : LocalArgs(LocalText("MainFrame", "No web browser could show Tavrel's help, %1."),
                        {QFile::encodeName(strPath).toStdString()}));
}

void CMainFrame::OnHelpFinder()
{
    if (!OpenHelp(QStringLiteral("contents")))
        ShowHelpFailure();
}

void CMainFrame::OnHelp()
{
    if (!OpenHelp())
        ShowHelpFailure();
}

void CMainFrame::OnContextHelp()
{
    QWhatsThis::enterWhatsThisMode();
}

void CMainFrame::OnViewToolBar()
{
    m_wndToolBar->setVisible(m_pCommands->Action(AFX_IDW_TOOLBAR)->isChecked());
}

void CMainFrame::OnViewStatusBar()
{
    m_wndStatusBar->setVisible(m_pCommands->Action(AFX_IDW_STATUS_BAR)->isChecked());
}

void CMainFrame::OnViewArrangementPanel()
{
    m_pArrangementPanel->setVisible(m_pCommands->Action(ID_VIEW_ARRANGEMENT_PANEL)->isChecked());
}

void CMainFrame::MakeRoomForLibrary()
{
    ArrangementPanel* pPanel = m_pArrangementPanel;
    if (pPanel == nullptr || pPanel->isHidden() || pPanel->isFloating() ||
        m_pLibrary->isFloating() || dockWidgetArea(pPanel) != Qt::BottomDockWidgetArea ||
        dockWidgetArea(m_pLibrary) != Qt::BottomDockWidgetArea ||
        tabifiedDockWidgets(pPanel).contains(m_pLibrary))
        return;
    // One above the other below the grid, the two need the heights of both: on a screen too low
    // for that the window would grow past its lower edge, so they share the place as tabs.
    const QScreen* pScreen = screen();
    if (pScreen == nullptr)
        return;
    const int nFrame = frameGeometry().height() - height();
    const int nNeeded = minimumSizeHint().height() + m_pLibrary->minimumSizeHint().height() +
                        style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    if (nNeeded + nFrame > pScreen->availableGeometry().height())
        tabifyDockWidget(pPanel, m_pLibrary);
}

void CMainFrame::OnViewLibrary()
{
    const bool bShow = m_pCommands->Action(ID_VIEW_LIBRARY)->isChecked();
    if (m_pLibrary == nullptr && !bShow)
        return;
    GetLibrary();
    if (bShow && m_pLibrary->isHidden())
        MakeRoomForLibrary();
    m_pLibrary->setVisible(bShow);
    if (bShow)
    {
        m_pLibrary->raise();
        m_pLibrary->FilterField()->setFocus();
    }
}
