// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDockWidget>
#include <QPointer>

#include <memory>
#include <set>
#include <vector>

#include "app/editor/library_model.h"
#include "app/editor/library_source.h"

class BankEditHistory;
class CTavrelDoc;
class CTavrelView;
class LibrarySource;
class QCheckBox;
class ShellProfile;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;
struct ArrangementClip;
struct LibraryBulkEdit;

// View > Library: every arrangement of the user's collection in a sortable table with a filter
// (name, sound at the head or on any track, tempo range, layout) and its count, both worked
// out by the catalog off the window's thread (a change of the filter a moment after the last
// key), the rows read a page at a time as they are shown; the folders of the collection added
// and removed here, a rescan in steps on the window's thread with its progress and Cancel (see
// RunScan). The selection, across banks, is dragged or copied into the open bank through the
// view's paste (one Undo step), renamed or set in bulk (each bank all or nothing, one history
// step; the open bank's change one Undo step of this window), or its bank opened at it.
class LibraryDock : public QDockWidget
{
    Q_OBJECT

public:
    // pDocument, pView and pHistory (the window's) are not owned and must outlive the dock;
    // pSource is the catalog (null: the dock says that there is none).
    LibraryDock(CTavrelDoc* pDocument, CTavrelView* pView, BankEditHistory* pHistory,
                std::unique_ptr<LibrarySource> pSource, QWidget* pParent = nullptr);
    ~LibraryDock() override;

    // Opens the catalog and loads its rows, once, when the dock is first shown.
    void EnsureLoaded();
    // Asks the catalog for the rows again, keeping the filter, the sort and the selection; the
    // rows come a moment later (IsLoading until then).
    void Reload();
    // Whether the rows asked for (or a filter changed) have not yet come.
    bool IsLoading() const;

    // Rows of the model selected in the table (sorted, unique).
    std::vector<int> SelectedRows() const;
    // The model rows given in the order the table shows them (rows filtered out last).
    std::vector<int> InViewOrder(std::vector<int> rows) const;
    // Selects the rows of the model rows given (others unselected).
    void SelectRows(const std::vector<int>& rows);

    // The selected arrangements' records read from their banks, as one clip. 0 with strWhy when
    // nothing is selected, the selection holds both layouts, or a bank cannot be read.
    int MakeClip(const std::vector<int>& rows, ArrangementClip& clip, QString& strWhy) const;
    // Copy: the selection on the clipboard. Copy to Bank: written over the open bank's cells
    // from its current one, as a paste. 1 when done; else the user has been told why.
    int CopySelection();
    int CopyIntoBank();
    // Opens the bank of the current row with that arrangement current.
    int OpenAtCurrent();
    // The bulk edits, on the selection; the dialogs are Rename... and Set....
    int ApplyToSelection(const LibraryBulkEdit& edit);
    int OnRename();
    int OnSet();

    // Rescan: the catalog brought up to date in steps, with a progress dialog whose Cancel
    // stops it (CancelScan, from anywhere while it runs); StartScan returns when the scan has
    // ended. The folders are watched too (see WatchFolders).
    void StartScan(bool bFull);
    void CancelScan();
    bool IsScanning() const { return m_bScanning; }
    // Add Folder... and Remove Folder... ask for the folder; AddFolder and RemoveFolder take it.
    // A folder added is scanned at once. 1: done; 0: the dock's message says why.
    int OnAddFolder();
    int OnRemoveFolder();
    int AddFolder(const QString& strFolder);
    int RemoveFolder(const QString& strFolder);

    // The parts, for the window and tests.
    LibraryModel* Model() const { return m_pModel; }
    QTableView* Table() const { return m_pTable; }
    QLineEdit* FilterField() const { return m_pText; }
    QLineEdit* SoundField() const { return m_pSound; }
    QCheckBox* HeadOnlyBox() const { return m_pHeadOnly; }
    QSpinBox* TempoMinBox() const { return m_pTempoMin; }
    QSpinBox* TempoMaxBox() const { return m_pTempoMax; }
    QComboBox* LayoutBox() const { return m_pLayout; }
    QLabel* CountLabel() const { return m_pCount; }
    QLabel* MessageLabel() const { return m_pMessage; }
    LibrarySource* Source() const { return m_pSource.get(); }

    // The header's layout and the filter into the profile, and back.
    void SaveState(ShellProfile& profile) const;
    void RestoreState(ShellProfile& profile);

Q_SIGNALS:
    // Open Bank at This Arrangement: the owner opens strBank; the dock then makes nIndex current.
    void openBankRequested(const QString& strBank, int nIndex);
    // A scan ended (or was stopped) and the rows were loaded again.
    void scanFinished(int nResult);

protected:
    void showEvent(class QShowEvent* pEvent) override;

private:
    void CreateParts();
    QWidget* CreateFilterRow();
    QWidget* CreateButtonRow();
    // A change of the filter's fields: the rows are asked for a moment after the last.
    void OnFilterEdited();
    LibraryQuery CurrentQuery() const;
    // The selection kept over a new query: by the rows' keys (the filter or the sort changed)
    // or, after the catalog changed, by their places (a bank read again has new keys).
    void KeepSelection(bool bByPlace);
    void OnLoaded();
    void UpdateCount();
    void UpdateButtons();
    void ShowNote(const QString& strText);
    void RunScan(bool bFull);
    void OnScanEnded(int nResult, const QString& strSummary, bool bChanged);
    // While the dock is loaded, the library's folders and their subfolders are watched: a bank
    // added, removed or replaced there is read by a scan of its own a moment later.
    void WatchFolders();
    // After the document changed (this window's edits, another program's change it followed,
    // another bank opened): the open bank's rows are read again once control is back in the
    // event loop, at once while the dock is shown, else when it is next shown.
    void OnDocumentUpdate();
    void RefreshOpenBank();

    CTavrelDoc* m_pDocument;
    CTavrelView* m_pView;
    BankEditHistory* m_pHistory;
    std::unique_ptr<LibrarySource> m_pSource;
    bool m_bLoaded = false;
    bool m_bOpenBankStale = false;
    bool m_bRefreshQueued = false;
    std::unique_ptr<class DocumentView> m_pFollower;

    LibraryModel* m_pModel = nullptr;
    QTableView* m_pTable = nullptr;
    QLineEdit* m_pText = nullptr;
    QLineEdit* m_pSound = nullptr;
    QCheckBox* m_pHeadOnly = nullptr;
    QSpinBox* m_pTempoMin = nullptr;
    QSpinBox* m_pTempoMax = nullptr;
    QComboBox* m_pLayout = nullptr;
    QLabel* m_pCount = nullptr;
    QLabel* m_pMessage = nullptr;
    QProgressBar* m_pProgress = nullptr;
    std::vector<QPushButton*> m_selectionButtons;
    bool m_bScanning = false;
    bool m_bStop = false;
    bool m_bQuietScan = false;
    bool m_bScanAgain = false;
    class QFileSystemWatcher* m_pWatcher = nullptr;
    class QTimer* m_pWatchDelay = nullptr;
    class QTimer* m_pFilterDelay = nullptr;
    class QTimer* m_pBusyDelay = nullptr;
    bool m_bKeepByPlace = false;
    std::vector<long long> m_keepKeys;
    std::vector<LibrarySpot> m_keepSpots;
    long long m_nKeepCurrentKey = -1;
    LibrarySpot m_keepCurrentSpot{QString(), -1};
};
