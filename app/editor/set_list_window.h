// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QListWidget>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/editor/arrangement_clipboard.h"

class CTavrelDoc;
class QPushButton;

// The arrangements a new bank is to be built from, in order, each as it was when it was added
// (its bytes, and the bank and number it came from). Needs no window system. All of one layout:
// the first arrangement added sets it, and arrangements of another layout are refused.
struct SetListItem
{
    std::string strBank; // the bank's path, local 8-bit
    int nIndex = -1;     // the arrangement's number in that bank
    std::vector<unsigned char> abBytes;
};

class CSetList
{
public:
    const std::vector<SetListItem>& Items() const { return m_items; }
    // 164 or 131, or 0 while the list is empty.
    int Layout() const { return m_items.empty() ? 0 : m_nLayout; }

    // Puts clip's records in at nAt (clamped; -1 at the end), in the clip's order. 0 with
    // strReason (for the user, translated) when the clip is empty or of another layout than the
    // list's; nothing is added then.
    int Add(const ArrangementClip& clip, int nAt, std::string& strReason);
    // Moves item nFrom to nTo, the items between shifting by one. 0 when either is out of range.
    int Move(int nFrom, int nTo);
    // Removes item nAt. 0 when it is out of range.
    int Remove(int nAt);

    // Builds the bank strPath: the header of the document's open bank (its template, as New Bank
    // takes it), the list's records byte for byte in order, then copies of the template's first
    // arrangement with its name cleared up to nFillTo records. All or nothing, through the same
    // rules tavrel-cli's build follows (model/bank_build.h); an existing file is replaced. 0 with
    // strReason (translated; the model's own words for a failed write, which say whether
    // anything was written) when refused: no open bank, an empty list, another layout than the
    // template's, more records than the layout counts, or the write failed. Nothing is written
    // for any refusal before the write.
    int Build(CTavrelDoc& document, const std::string& strPath, int nFillTo,
              std::string& strReason) const;

private:
    int m_nLayout = 0;
    std::vector<SetListItem> m_items;
};

// The rows of the Set List window: arrangements are dragged within it to reorder them, and
// dropped on it from a grid (of this window or another) to add them where they fall.
class SetListRows : public QListWidget
{
    Q_OBJECT

public:
    explicit SetListRows(QWidget* pParent = nullptr);

Q_SIGNALS:
    // A row was dragged to nTo (the row it lands on; the count for the end).
    void rowDragged(int nFrom, int nTo);
    // Arrangements were dropped at row nAt (the count for the end).
    void clipDropped(const ArrangementClip& clip, int nAt);

protected:
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dragMoveEvent(QDragMoveEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

private:
    int DropRow(QPoint point) const;
};

// The Set List window: the list of arrangements to build a bank from, with Move Up (Alt+Up),
// Move Down (Alt+Down), Remove (Del) and Build Bank... (Ctrl+B); Esc closes it. The list stays
// while the window is closed, until the program ends.
class CSetListWindow : public QWidget
{
    Q_OBJECT

public:
    explicit CSetListWindow(CTavrelDoc* pDocument, QWidget* pParent = nullptr);

    const CSetList& List() const { return m_list; }
    SetListRows* Rows() const { return m_pRows; }

    // Adds clip at row nAt (-1: the end) and makes its first record the current row; a refusal
    // is shown as a message. 1: added.
    int AddClip(const ArrangementClip& clip, int nAt = -1);
    // Moves the current row by nStep (-1 up, 1 down). 1: moved.
    int MoveCurrent(int nStep);
    // Removes the current row. 1: removed.
    int RemoveCurrent();
    // Asks for the number of arrangements (at least the list's) and the file, then builds it.
    // 1: built (bankBuilt was emitted).
    int BuildBank();

    // The file a build writes, asked for when the build starts; empty cancels.
    using TargetChooser = std::function<QString(QWidget* pParent)>;
    void SetTargetChooser(TargetChooser chooser);
    // The number of arrangements, nLeast to nMost, proposing nLeast; bOk false cancels.
    using CountChooser = std::function<int(QWidget* pParent, int nLeast, int nMost, bool& bOk)>;
    void SetCountChooser(CountChooser chooser);

Q_SIGNALS:
    void bankBuilt(const QString& strPath);

private:
    void ShowRows(int nCurrent);
    void UpdateButtons();

    CTavrelDoc* m_pDocument;
    CSetList m_list;
    SetListRows* m_pRows = nullptr;
    QPushButton* m_pUp = nullptr;
    QPushButton* m_pDown = nullptr;
    QPushButton* m_pRemove = nullptr;
    QPushButton* m_pBuild = nullptr;
    TargetChooser m_chooseTarget;
    CountChooser m_chooseCount;
};
