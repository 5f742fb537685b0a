// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDockWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/editor/arrangement_values.h"
#include "app/editor/document_base.h"

class BankEditHistory;
class CTavrelDoc;
class CTavrelView;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTimer;

// The "Arrangement" panel: the current cell's arrangement whole (index, full name, head sound,
// tempo, drum settings as the drum dialog words them, and a table of its tracks), and editing
// of its tempo, head sound, track programs and pair codes. It shows the record as the file
// holds it, read again whenever the document changes. A value reaches the file only when the
// user confirms it (Enter, leaving the field, choosing from the list), through the document's
// write path, based on the bytes shown, as one step of Undo; the wheel changes a value only in
// the control that has the keyboard focus. Esc in the panel gives the focus back to the grid.
// The sound names follow the instrument definition file chosen here, which the profile
// remembers; what is no regular file or holds no entry is refused, from the profile too.
class ArrangementPanel : public QDockWidget, public DocumentView
{
    Q_OBJECT

public:
    // Columns of the track table.
    enum TrackColumn
    {
        kTrackColumn,
        kProgramColumn,
        kPairCColumn,
        kPairDColumn,
        kByte2Column,
        kByte3Column,
        kSignedByteColumn,
        kFlagColumn,
        kTrackColumnCount,
    };

    // pDocument is not owned and must outlive the panel. Reads the definition file from the
    // profile.
    explicit ArrangementPanel(CTavrelDoc* pDocument, QWidget* pParent = nullptr);
    ~ArrangementPanel() override;

    // The history that stores the panel's edits as steps of Undo; not owned; null: edits are
    // refused.
    void SetHistory(BankEditHistory* pHistory) { m_pHistory = pHistory; }
    // Shows the current cell of pView from now on (not owned; it must outlive the panel). A
    // change made by the keyboard shows at once; one made by the pointer shows once the pointer
    // rests on the cell, so that the pointer crossing other cells on its way out of the grid,
    // to this panel for instance, leaves the arrangement shown as it was.
    void FollowCurrentCell(CTavrelView* pView);
    // What FollowCurrentCell reacts to: the view's current cell became nIndex, by the pointer
    // or not; and the pointer left the view.
    void OnCurrentCellChanged(int nIndex, bool bByPointer);
    void OnPointerLeftGrid();
    // Replaces the file dialog that chooses a definition file (for tests); it gives the path
    // chosen, or an empty text.
    void SetDefinitionFileChooser(std::function<QString(QWidget* pParent)> chooser);

    SoundNaming& Naming() { return m_naming; }

    // Shows arrangement nIndex of the document, read from the file now; -1, or an index
    // without a name, shows no arrangement.
    void ShowArrangement(int nIndex);
    // The arrangement shown: nIndex is -1 when there is none.
    const ArrangementValues& Shown() const { return m_shown; }

    // Names the sounds from strPath (empty: the built-in tables only), remembers it in the
    // profile and shows the arrangement again. 1: done. 0: strPath is refused (a folder, a pipe,
    // a device, a file that cannot be read or holds no entry) with a message saying why; the
    // names and the profile stay as they were.
    int SetDefinitionFile(const QString& strPath);
    // 1 when strPath can serve as the definition file; 0 with the message to show otherwise.
    // Never opens what is not a regular file.
    static int CheckDefinitionFile(const QString& strPath, std::string& strMessage);

    // Gives the keyboard focus to the panel's first control: the tempo when an arrangement is
    // shown, else the definition file's field. For the window's cycling between its parts.
    void FocusFirstControl();
    QString DefinitionFile() const;

    // The edits of the arrangement shown. 1: stored and one step of Undo. 0: refused (a value
    // outside its range, a sound the field cannot store, a track that does not exist) or not
    // written (the user has been told why); the panel shows what the file holds.
    int EditTempo(int nTempo);
    int EditHeadSound(int nBank, int nNumber);
    int EditTrackProgram(int nTrack, int nBank, int nNumber);
    int EditTrackPair(int nTrack, int nC, int nD);

    // Opens the searchable sound list for the head sound or for track nTrack's program and
    // stores what is chosen there.
    void ChooseHeadSound();
    void ChooseTrackProgram(int nTrack);

    void OnUpdate(DocumentView* pSender) override;

    // Builds the page that shows an arrangement, if it is not built yet; ShowArrangement does
    // it when it first shows one. The window's start-up calls it after the first paint.
    void CompleteArrangementPage() const;

    // The parts, for tests.
    QLabel* IndexLabel() const
    {
        CompleteArrangementPage();
        return m_pIndex;
    }
    QLabel* NameLabel() const
    {
        CompleteArrangementPage();
        return m_pName;
    }
    QPushButton* HeadButton() const
    {
        CompleteArrangementPage();
        return m_pHead;
    }
    QSpinBox* TempoBox() const
    {
        CompleteArrangementPage();
        return m_pTempo;
    }
    QLabel* DrumLabel(int nRow) const
    {
        CompleteArrangementPage();
        return m_apDrum[static_cast<std::size_t>(nRow)];
    }
    QTableWidget* TrackTable() const
    {
        CompleteArrangementPage();
        return m_pTracks;
    }
    QLineEdit* DefinitionFileEdit() const { return m_pDefFile; }
    // The row of track nTrack in the table, or -1.
    int RowOfTrack(int nTrack) const;

Q_SIGNALS:
    // The sound names changed (another definition file).
    void namesChanged();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QWidget* BuildDefinitionFileRow();
    QWidget* BuildArrangementPage();
    void FillTrackTable();
    void BuildTrackRow(int nRow);
    void UpdateTrackRow(int nRow);
    // Makes the wheel leave pControl alone unless it has the keyboard focus.
    void GuardWheel(QWidget* pControl);
    void ReturnToGrid();
    // Stores abNew as the edit of strWhat ("tempo"), strJoin ("of", "in") the arrangement shown.
    int Store(const RecordContent& abNew, const QString& strWhat,
              const QString& strJoin = QStringLiteral("of"));
    void Reshow();
    void ChooseDefinitionFile();

    CTavrelDoc* m_pDocument;
    BankEditHistory* m_pHistory = nullptr;
    CTavrelView* m_pFollowed = nullptr;
    QTimer* m_pRestTimer = nullptr;
    int m_nPendingIndex = -1;
    std::function<QString(QWidget*)> m_chooseDefFile;
    SoundNaming m_naming;
    ArrangementValues m_shown;
    bool m_bFilling = false;
    // The tracks the table's rows were built for.
    std::vector<int> m_anTableTracks;

    QStackedWidget* m_pPages = nullptr;
    QLineEdit* m_pDefFile = nullptr;
    QPushButton* m_pClearDefFile = nullptr;
    QLabel* m_pIndex = nullptr;
    QLabel* m_pName = nullptr;
    QPushButton* m_pHead = nullptr;
    QSpinBox* m_pTempo = nullptr;
    std::array<QLabel*, 6> m_apDrum{};
    QTableWidget* m_pTracks = nullptr;
};
