// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>

#include <memory>

class ArrangementPanel;
class BankEditHistory;
class CTavrelDoc;
class CTavrelView;
class DocumentView;
class ShellProfile;
class FrameCommands;
class FrameStatusBar;
class GridFind;
class LibraryDock;
class QToolBar;
class QUndoStack;

// The main window: the one view of the one document, the menu, the keys, the toolbar and the
// status bar. The frame answers the help and bar commands itself; the application object
// connects the file and About commands.
class CMainFrame : public QMainWindow
{
    Q_OBJECT

public:
    // Loads the frame's resources: menu 128, the accelerator table and the title (the icon comes
    // with LoadPictures).
    // pDocument is not owned and must outlive the frame.
    explicit CMainFrame(CTavrelDoc* pDocument, QWidget* pParent = nullptr);
    ~CMainFrame() override;

    // The frame's creation steps, in order: the view, the toolbar of resource 128, the status
    // bar with its indicators, the bars' behaviour and docking. 0: created. -1: a step failed
    // and the frame is not to be used. The toolbar's pictures come with LoadPictures.
    int OnCreate();
    // Gives the window its icon and the toolbar's buttons their pictures, which the first
    // paint of the window does not wait for.
    void LoadPictures();
    // What the first paint of the window does not wait for: LoadPictures, and the arrangement
    // panel's page of an arrangement, which is not shown until one is pointed at.
    void CompleteAfterFirstPaint();

    CTavrelView* GetView() const { return m_pView; }
    FrameCommands* GetCommands() const { return m_pCommands; }
    FrameStatusBar* GetStatusBar() const { return m_wndStatusBar; }
    QToolBar* GetToolBar() const { return m_wndToolBar; }
    ArrangementPanel* GetArrangementPanel() const { return m_pArrangementPanel; }
    GridFind* GetFind() const { return m_pFind; }
    // View > Library, a dock hidden until asked for. It is made when first needed: by this
    // call, by View > Library, or with the window's settings when the profile has it shown;
    // until then it keeps the place the profile gives it. Null before OnCreate.
    LibraryDock* GetLibrary();
    // What this window stored in its bank, to undo and redo; owned by the frame, made by
    // OnCreate (null before).
    BankEditHistory* GetHistory() const { return m_pHistory; }
    QUndoStack* GetUndoStack() const;

    // Enables each Edit command only when it can act now; Undo and Redo say what they do.
    void UpdateEditCommands();
    // Until the grid's first paint (or CompleteAfterFirstPaint, whichever comes first) the
    // Edit commands take the bank's shared history to be as the document found it when it
    // opened the bank: of a bank that no step named then, the history is not asked again for
    // what Undo, Redo and Revert to Opened would do, which it cannot have had since unless
    // another program wrote the bank meanwhile. Right after that paint the commands ask it.
    // For the window's start-up, before the command line's bank is opened.
    void HoldHistoryUntilPainted() { m_bHistoryAsOpened = true; }

    // Shows the document's title, a dash and "Tavrel" in the window's title. The title names
    // what the grid shows: while the document holds no bank (it failed to open, or another
    // program removed it) the window is untitled. Follows every update of the document.
    void UpdateTitle();
    // Lays the window out at its size without showing it, so that the view has the size it
    // would have on screen (for printing from the command line).
    void LayOutHidden();
    // Puts the arrangement panel where the grid keeps room for its names: when the panel
    // docked beside the grid leaves the grid narrower than eight cells that hold the longest
    // names (GridReadableWidth), it moves below the grid, and goes back to its side once the
    // window is wide enough for both again. A panel the user put below the grid, or floating, stays
    // where it is. Runs after every resize of the window or the grid.
    void PlaceArrangementPanel();
    // The narrowest grid that keeps names readable: eight of the narrowest cells.
    static int GridMinimumWidth();
    // The narrowest grid the panel leaves beside it: eight cells that hold the longest names.
    static int GridReadableWidth();
    // Brings the window to the front with the focus, for the launch whose activation token is
    // strToken (empty: none; app/shell/window_activation.h).
    void Activate(const QString& strToken = QString());

    // Restores the window's geometry and bar layout from profile, which the frame keeps (not
    // owned; it must outlive the frame) to save them into when the window closes.
    void RestoreWindowSettings(ShellProfile& profile);
    // Puts the geometry and bar layout into the profile; a value that has not changed is not
    // set, so an unchanged window writes nothing. Nothing without a profile.
    void SaveWindowSettings() const;

Q_SIGNALS:
    // A file was dropped on the window.
    void fileDropped(const QString& strPath);
    // The library asks for a bank to be opened (Open Bank at This Arrangement).
    void bankOpenRequested(const QString& strPath);

protected:
    bool event(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void OnHelpFinder();
    void OnHelp();
    void OnContextHelp();
    void OnViewToolBar();
    void OnViewStatusBar();
    void OnViewArrangementPanel();
    // View > Library shows the dock with the focus in its filter, or hides it.
    void OnViewLibrary();
    // Before the Library is shown below the grid with the arrangement panel: puts the two in one
    // place as tabs when the screen is too low for one above the other.
    void MakeRoomForLibrary();
    // Makes the Library dock, in the place the window's restored state keeps for it (below the
    // grid, hidden, without one).
    void CreateLibrary();
    // The arrangement panel docked at the right, Find over the grid, the cells' tooltips and
    // the status bar's count of the arrangements shown.
    void CreateArrangementParts();
    void ShowHelpFailure();
    void ConnectEditCommands();
    // Edit > History...: this bank's steps from the shared history; choosing one undoes back
    // to it. File > Revert to Opened: the bank as this window opened it.
    void OnEditHistory();
    void OnFileRevert();

public:
    // Undoes the bank's steps back to nStep, that one included (as Edit > History does).
    void UndoHistoryTo(long long nStep);

private:
    // F6 and Ctrl+Tab (bForward), Shift+F6 and Ctrl+Shift+Tab: the focus goes to the next or
    // the previous of the grid, the arrangement panel, the Find field and the library, skipping
    // those not shown, from wherever it is.
    void OnNextPane(bool bForward);
    // PlaceArrangementPanel once control is back in the event loop (not inside a layout).
    void QueuePanelPlacement();
    // The end of HoldHistoryUntilPainted: the commands ask the history from now on.
    void ReleaseHistoryHold();

    CTavrelDoc* m_pDocument;
    CTavrelView* m_pView = nullptr;
    FrameCommands* m_pCommands;
    FrameStatusBar* m_wndStatusBar = nullptr;
    QToolBar* m_wndToolBar = nullptr;
    ArrangementPanel* m_pArrangementPanel = nullptr;
    GridFind* m_pFind = nullptr;
    LibraryDock* m_pLibrary = nullptr;
    BankEditHistory* m_pHistory = nullptr;
    ShellProfile* m_pProfile = nullptr;
    // Tells the frame of the document's updates.
    std::unique_ptr<DocumentView> m_pDocumentFollower;
    // The panel was moved below the grid for want of room, from m_panelSide where it was
    // m_nPanelSideWidth wide.
    bool m_bPanelMovedBelow = false;
    Qt::DockWidgetArea m_panelSide = Qt::RightDockWidgetArea;
    int m_nPanelSideWidth = 0;
    // The window's width when the panel moved below the grid.
    int m_nWidthMovedBelow = 0;
    bool m_bPlacementQueued = false;
    bool m_bWindowResized = false;
    bool m_bHistoryAsOpened = false;
};
