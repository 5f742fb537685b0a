// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/set_list_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/editor/editor_history.h"
#include "app/editor/local_text.h"
#include "app/editor/message_sink.h"
#include "app/editor/tavrel_doc.h"
#include "history/history.h"
#include "model/bank_build.h"
#include "model/bank_format.h"

namespace
{

// Keeps an ordered list of arrangement records, shows it in a window and builds a new bank file
// from it. CSetList holds the records with their one layout and does the checks and the build;
// SetListRows turns drags and drops into signals; CSetListWindow joins the two. Each change goes
// to the list first, and the rows are then made anew from it, so a row's number is its index in
// the list. Building also needs an open bank, which supplies the header and the filler records. A
// refusal comes back as a reason, which the window puts into a message.
QString Tr(const char* pszText)
{
    return QCoreApplication::translate("SetListWindow", pszText);
}

std::string Number(long long nValue)
{
    return std::to_string(nValue);
}

} // namespace

// Takes the whole clip or nothing: each check comes before the first change to the list. nAt is
// the index the first new record gets; a negative one appends.
int CSetList::Add(const ArrangementClip& clip, int nAt, std::string& strReason)
{
    if (clip.records.empty())
    {
        strReason = LocalText("SetList", "no arrangement is selected");
        return 0;
    }
    std::vector<BuildEntry> entries;
    for (const ArrangementClip::Record& record : clip.records)
        entries.push_back({clip.nLayout, record.abBytes});
    // An empty list is bound to no layout and takes the clip's, so removing every item frees the
    // list for another layout.
    const int nLayout = m_items.empty() ? clip.nLayout : m_nLayout;
    BuildReport report;
    if (!CheckOneLayout(entries, nLayout, report))
    {
        strReason = report.eRefusal == BuildRefusal::kLayout
                        ? LocalArgs(LocalText("SetList",
                                              "they come from a layout %1 bank, and the set list "
                                              "holds arrangements of layout %2; a bank holds "
                                              "arrangements of one layout"),
                                    {Number(report.nEntryLayout), Number(report.nBankLayout)})
                        : LocalText("SetList", "they are no arrangements of a bank");
        return 0;
    }
    m_nLayout = nLayout;
    // An index past the end is drawn back to it: with 3 items, 7 inserts at 3.
    const std::size_t nInsert =
        nAt < 0 ? m_items.size() : std::min(static_cast<std::size_t>(nAt), m_items.size());
    // Gathered first, so that a single insert puts them side by side in the clip's order.
    std::vector<SetListItem> added;
    for (const ArrangementClip::Record& record : clip.records)
        added.push_back({clip.strBank, record.nIndex, record.abBytes});
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(nInsert), added.begin(),
                   added.end());
    return 1;
}

// nTo is the index the item has afterwards, once it was taken out: moving 1 to 3 in A B C D E
// gives A C D B E.
int CSetList::Move(int nFrom, int nTo)
{
    const int nCount = static_cast<int>(m_items.size());
    if (nFrom < 0 || nFrom >= nCount || nTo < 0 || nTo >= nCount)
        return 0;
    SetListItem item = std::move(m_items[static_cast<std::size_t>(nFrom)]);
    m_items.erase(m_items.begin() + nFrom);
    m_items.insert(m_items.begin() + nTo, std::move(item));
    return 1;
}

int CSetList::Remove(int nAt)
{
    if (nAt < 0 || nAt >= static_cast<int>(m_items.size()))
        return 0;
    m_items.erase(m_items.begin() + nAt);
    return 1;
}

// The target path is not used before the write at the end, so a refusal by one of the earlier
// checks leaves that file as it was.
int CSetList::Build(CTavrelDoc& document, const std::string& strPath, int nFillTo,
                    std::string& strReason) const
{
    if (m_items.empty())
    {
        strReason = LocalText("SetList", "the set list is empty");
        return 0;
    }
    // The open bank's layout, which can differ from the list's; PlanNewBank gets both and reports
    // a mismatch.
    const int nLayout = document.RecordSize();
    if (document.m_pArrangementFile == nullptr || nLayout <= 0)
    {
        strReason =
            LocalArgs(LocalText("SetList", "open a bank of layout %1 first: the new bank takes its "
                                           "header and its empty arrangements from it"),
                      {Number(m_nLayout)});
        return 0;
    }
    std::vector<BuildEntry> entries;
    for (const SetListItem& item : m_items)
        entries.push_back({m_nLayout, item.abBytes});
    // nFillTo can only add records: 12 items with 40 asked for leave 28 to fill, while 12 items
    // with 10 asked for still make 12.
    const int nCount = std::max(nFillTo, static_cast<int>(entries.size()));
    BuildReport report;
    BankTemplate bankTemplate;
    if (!ReadBankTemplate(*document.m_pArrangementFile, nLayout, bankTemplate, report))
    {
        strReason = report.strMessage;
        return 0;
    }
    // Blanked only when there are places to fill, so a list that fills the bank by itself does not
    // fail for want of a record to copy.
    std::vector<unsigned char> abFiller;
    if (nCount > static_cast<int>(entries.size()) &&
        !BlankedRecord(nLayout, bankTemplate.abFirst, abFiller))
    {
        strReason =
            LocalText("SetList", "the open bank holds no arrangement to fill the new bank with");
        return 0;
    }
    NewBankBytes bank;
    // The layout and count refusals are worded here, in the user's language and with their
    // numbers; other refusals keep the message of the report.
    if (!PlanNewBank(bankTemplate, entries, nCount, abFiller, bank, report))
    {
        if (report.eRefusal == BuildRefusal::kLayout)
            strReason =
                LocalArgs(LocalText("SetList", "the set list holds arrangements of layout %1, and "
                                               "the open bank, whose header the new bank takes, is "
                                               "of layout %2; a bank holds arrangements of one "
                                               "layout"),
                          {Number(m_nLayout), Number(nLayout)});
        else if (report.eRefusal == BuildRefusal::kCount)
            strReason = LocalArgs(
                LocalText("SetList", "a layout %1 bank holds at most %2 "
                                     "arrangements, and this one would hold %3"),
                {Number(nLayout), Number(tavrel::format::MostRecords(nLayout)), Number(nCount)});
        else
            strReason = report.strMessage;
        return 0;
    }
    if (!WriteNewBankFile(strPath, bank, true, EditorHistory(),
                          LocalText("SetList", "Build bank from set list"), report))
    {
        strReason = report.strMessage;
        return 0;
    }
    return 1;
}

SetListRows::SetListRows(QWidget* pParent) : QListWidget(pParent)
{
    // One row at a time: dropEvent takes the current row for the one that was dragged.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
}

// The gap a drop falls into, from 0 to count(): the upper half of row 2 gives 2, its lower half 3,
// and a point on no row the end of the list.
int SetListRows::DropRow(QPoint point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return count();
    const QRect rect = visualRect(index);
    return point.y() > rect.center().y() ? index.row() + 1 : index.row();
}

// The list's own rows are offered as a move and arrangements from elsewhere as a copy; other data
// is refused.
void SetListRows::dragEnterEvent(QDragEnterEvent* pEvent)
{
    if (pEvent->source() == this || pEvent->mimeData()->hasFormat(kArrangementMimeType))
    {
        pEvent->setDropAction(pEvent->source() == this ? Qt::MoveAction : Qt::CopyAction);
        pEvent->accept();
        return;
    }
    pEvent->ignore();
}

void SetListRows::dragMoveEvent(QDragMoveEvent* pEvent)
{
    // The base class runs first, for its drop indicator and scrolling. It also gives the event an
    // answer of its own, so the one meant here has to be set after it.
    QListWidget::dragMoveEvent(pEvent);
    if (pEvent->source() == this || pEvent->mimeData()->hasFormat(kArrangementMimeType))
    {
        pEvent->setDropAction(pEvent->source() == this ? Qt::MoveAction : Qt::CopyAction);
        pEvent->accept();
        return;
    }
    pEvent->ignore();
}

void SetListRows::dropEvent(QDropEvent* pEvent)
{
    const int nAt = DropRow(pEvent->position().toPoint());
    if (pEvent->source() == this)
    {
        // Taking the row out moves the later ones up by one, so row 1 dropped into the gap before
        // row 4 ends at index 3.
        const int nFrom = currentRow();
        // The row lands where it was dropped: before the row under the pointer.
        const int nTo = nAt > nFrom ? nAt - 1 : nAt;
        // After a drag that ends as a move, Qt's item view removes the dragged row itself. Here
        // the list does the moving and the rows are made from it, so the drag must not report a
        // move.
        pEvent->setDropAction(Qt::IgnoreAction);
        pEvent->accept();
        // The gaps just above and just below the row both give its own index, and nothing happens.
        if (nFrom >= 0 && nTo != nFrom)
            Q_EMIT rowDragged(nFrom, std::min(nTo, count() - 1));
        return;
    }
    ArrangementClip clip;
    if (!ReadArrangementMimeData(pEvent->mimeData(), clip))
    {
        pEvent->ignore();
        return;
    }
    pEvent->setDropAction(Qt::CopyAction);
    pEvent->accept();
    Q_EMIT clipDropped(clip, nAt);
}

CSetListWindow::CSetListWindow(CTavrelDoc* pDocument, QWidget* pParent)
    : QWidget(pParent, Qt::Window), m_pDocument(pDocument)
{
    setWindowTitle(QCoreApplication::translate("SetListWindow", "Set List"));
    setObjectName(QStringLiteral("setListWindow"));
    auto* pLayout = new QVBoxLayout(this);
    auto* pLabel = new QLabel(
        QCoreApplication::translate("SetListWindow", "&Arrangements of the new bank, in order:"),
        this);
    m_pRows = new SetListRows(this);
    m_pRows->setAccessibleName(QCoreApplication::translate("SetListWindow", "Set list"));
    m_pRows->setAccessibleDescription(QCoreApplication::translate(
        "SetListWindow",
        "The arrangements the new bank is built from, in order. Drop arrangements here from "
        "a bank's grid; drag a row to move it."));
    pLabel->setBuddy(m_pRows);
    pLayout->addWidget(pLabel);
    pLayout->addWidget(m_pRows);

    auto* pButtons = new QHBoxLayout;
    // Makes a button and an action that run the same function. The keys belong to the action,
    // because a shortcut set on the button would replace the Alt mnemonic from its text.
    const auto Button = [&](const char* pszText, const char* pszAccessible,
                            const QKeySequence& keys, const std::function<void()>& run) {
        auto* pButton = new QPushButton(Tr(pszText), this);
        pButton->setAccessibleName(Tr(pszAccessible));
        pButton->setToolTip(QStringLiteral("%1 (%2)").arg(Tr(pszAccessible),
                                                          keys.toString(QKeySequence::NativeText)));
        pButton->setAutoDefault(false);
        connect(pButton, &QPushButton::clicked, this, run);
        auto* pAction = new QAction(this);
        pAction->setShortcut(keys);
        pAction->setShortcutContext(Qt::WindowShortcut);
        // The action itself stays enabled, so it asks the button; UpdateButtons then has only the
        // buttons to switch. run is captured by value because the reference ends with the call to
        // Button.
        connect(pAction, &QAction::triggered, this, [pButton, run] {
            if (pButton->isEnabled())
                run();
        });
        addAction(pAction);
        pButtons->addWidget(pButton);
        return pButton;
    };
    // Tr gets these texts through a variable, where lupdate cannot see them; the macro marks them
    // for translation.
    m_pUp = Button(QT_TRANSLATE_NOOP("SetListWindow", "Move &Up"),
                   QT_TRANSLATE_NOOP("SetListWindow", "Move up"),
                   QKeySequence(Qt::ALT | Qt::Key_Up), [this] { MoveCurrent(-1); });
    m_pDown = Button(QT_TRANSLATE_NOOP("SetListWindow", "Move &Down"),
                     QT_TRANSLATE_NOOP("SetListWindow", "Move down"),
                     QKeySequence(Qt::ALT | Qt::Key_Down), [this] { MoveCurrent(1); });
    m_pRemove = Button(QT_TRANSLATE_NOOP("SetListWindow", "&Remove"),
                       QT_TRANSLATE_NOOP("SetListWindow", "Remove from the set list"),
                       QKeySequence(Qt::Key_Delete), [this] { RemoveCurrent(); });
    pButtons->addStretch();
    m_pBuild = Button(QT_TRANSLATE_NOOP("SetListWindow", "&Build Bank..."),
                      QT_TRANSLATE_NOOP("SetListWindow", "Build a new bank from the set list"),
                      QKeySequence(Qt::CTRL | Qt::Key_B), [this] { BuildBank(); });
    Button(QT_TRANSLATE_NOOP("SetListWindow", "&Close"),
           QT_TRANSLATE_NOOP("SetListWindow", "Close the set list"), QKeySequence(Qt::Key_Escape),
           [this] { close(); });
    pLayout->addLayout(pButtons);

    // Queued: the rows are made anew once the drag that moved one has ended.
    connect(
        m_pRows, &SetListRows::rowDragged, this,
        [this](int nFrom, int nTo) {
            if (m_list.Move(nFrom, nTo))
                ShowRows(nTo);
        },
        Qt::QueuedConnection);
    // Not queued: the handler runs inside dropEvent, while the clip that the signal refers to
    // still exists.
    connect(m_pRows, &SetListRows::clipDropped, this,
            [this](const ArrangementClip& clip, int nAt) { AddClip(clip, nAt); });
    connect(m_pRows, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    // The question used until SetCountChooser replaces it. It starts at the size of the set list
    // and accepts nothing lower.
    m_chooseCount = [](QWidget* pOwner, int nLeast, int nMost, bool& bOk) {
        return QInputDialog::getInt(
            pOwner, QCoreApplication::translate("SetListWindow", "Build Bank"),
            QCoreApplication::translate(
                "SetListWindow",
                "Number of arrangements (those after the set list's are copies of the open "
                "bank's first with the name cleared):"),
            nLeast, nLeast, nMost, 1, &bOk);
    };
    resize(420, 480);
    // There is no row to make current yet; the call brings the buttons into their state for an
    // empty list.
    ShowRows(-1);
}

void CSetListWindow::SetTargetChooser(TargetChooser chooser)
{
    m_chooseTarget = std::move(chooser);
}

void CSetListWindow::SetCountChooser(CountChooser chooser)
{
    m_chooseCount = std::move(chooser);
}

// Makes every row anew, since an insert, move or removal changes the numbers of the rows behind
// it. An nCurrent outside the rows, such as -1, sets no current row.
void CSetListWindow::ShowRows(int nCurrent)
{
    m_pRows->clear();
    const int nLayout = m_list.Layout();
    const std::vector<SetListItem>& items = m_list.Items();
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const SetListItem& item = items[i];
        const QString strName =
            QString::fromLatin1(RecordNameOf(item.abBytes, nLayout).c_str()).trimmed();
        const QString strBank = QFileInfo(QString::fromLocal8Bit(item.strBank.c_str())).fileName();
        m_pRows->addItem(QCoreApplication::translate("SetListWindow", "%1  %2  (%3, No. %4)")
                             .arg(static_cast<int>(i))
                             .arg(strName, strBank)
                             .arg(item.nIndex));
    }
    if (nCurrent >= 0 && nCurrent < m_pRows->count())
        m_pRows->setCurrentRow(nCurrent);
    // Needed beside currentRowChanged, which need not fire when only the number of rows changes,
    // and the build button depends on that number.
    UpdateButtons();
}

// No current row is -1, which disables moving and removing. On row 2 of 3, 2 + 1 < 3 fails, so the
// last row cannot go down.
void CSetListWindow::UpdateButtons()
{
    const int nRow = m_pRows->currentRow();
    const int nCount = m_pRows->count();
    m_pUp->setEnabled(nRow > 0);
    m_pDown->setEnabled(nRow >= 0 && nRow + 1 < nCount);
    m_pRemove->setEnabled(nRow >= 0);
    m_pBuild->setEnabled(nCount > 0);
}

int CSetListWindow::AddClip(const ArrangementClip& clip, int nAt)
{
    std::string strReason;
    // Worked out before Add, while the size is still the old one: a clip appended to 5 items makes
    // row 5, its first arrangement, the current one.
    const int nFirst = nAt < 0 ? static_cast<int>(m_list.Items().size())
                               : std::min(nAt, static_cast<int>(m_list.Items().size()));
    if (!m_list.Add(clip, nAt, strReason))
    {
        // The reason is set into the middle of a sentence, which is why the reason texts begin in
        // lower case and have no full stop.
        ShowMessage(
            LocalArgs(LocalText("SetList", "Cannot add to the set list: %1."), {strReason}));
        return 0;
    }
    ShowRows(nFirst);
    return 1;
}

// Needs no range check of its own: Move refuses a step past either end, and also the -1 of no
// current row.
int CSetListWindow::MoveCurrent(int nStep)
{
    const int nRow = m_pRows->currentRow();
    if (!m_list.Move(nRow, nRow + nStep))
        return 0;
    ShowRows(nRow + nStep);
    return 1;
}

int CSetListWindow::RemoveCurrent()
{
    const int nRow = m_pRows->currentRow();
    if (!m_list.Remove(nRow))
        return 0;
    // The same place stays current and now holds the next item. Removing row 3 of 4 selects row 2;
    // removing the only row gives -1.
    ShowRows(std::min(nRow, static_cast<int>(m_list.Items().size()) - 1));
    return 1;
}

// Asks for the count, then for the target, then builds. Cancelling either question ends it without
// a message; a build that fails shows its reason.
int CSetListWindow::BuildBank()
{
    const int nItems = static_cast<int>(m_list.Items().size());
    if (nItems == 0 || m_pDocument == nullptr)
        return 0;
    const int nMost = tavrel::format::MostRecords(m_list.Layout());
    int nCount = nItems;
    // With more items than a bank of this layout holds there is no valid count to ask for. The
    // refusal is left to Build, which has a text naming the limit.
    if (nItems <= nMost)
    {
        bool bOk = false;
        nCount = m_chooseCount(this, nItems, nMost, bOk);
        if (!bOk)
            return 0;
    }
    // Without a chooser the path is empty, which counts as cancelled.
    const QString strPath = m_chooseTarget ? m_chooseTarget(this) : QString();
    if (strPath.isEmpty())
        return 0;
    std::string strReason;
    const std::string strLocal = strPath.toLocal8Bit().toStdString();
    if (!m_list.Build(*m_pDocument, strLocal, nCount, strReason))
    {
        ShowMessage(LocalArgs(LocalText("SetList", "Cannot build the bank %1: %2."),
                              {strLocal, strReason}));
        return 0;
    }
    // Sent only after Build succeeded, so a receiver can take the bank as written.
    Q_EMIT bankBuilt(strPath);
    return 1;
}
