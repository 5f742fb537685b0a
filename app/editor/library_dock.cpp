// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/library_dock.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "app/editor/arrangement_clipboard.h"
#include "app/editor/bank_history.h"
#include "app/editor/document_base.h"
#include "app/editor/library_bulk.h"
#include "app/editor/library_bulk_dlg.h"
#include "app/editor/library_source.h"
#include "app/editor/local_path.h"
#include "app/editor/shell_settings.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "model/bank_format.h"
#include "model/bank_writer.h"

#include <algorithm>
#include <map>

namespace
{

// How long a scan works between two looks at the window's events, and how long it runs before
// its dialog shows.
constexpr int kScanSliceMs = 50;
constexpr int kScanDialogDelayMs = 500;
// A change in a watched folder is read this long after the last of a burst (a copy of many banks).
constexpr int kWatchDelayMs = 1000;
// A change of the filter is asked of the catalog this long after the last key; the count says
// "Searching..." when it has not come this long after.
constexpr int kFilterDelayMs = 150;
// The filter's pause and this one add up: Reload starts the busy timer when the pause has run out,
// so after typing "Searching..." comes no sooner than 150 + 300 = 450 ms after the last key. An
// answer that comes earlier changes the count straight from the old number to the new one.
constexpr int kBusyDelayMs = 300;

// Passes the document's update calls on to a function, so that the dock can follow a document
// without being a DocumentView itself. The document is given a plain pointer to it in AddView, so
// it must be taken out with RemoveView before it is destroyed.
class LibraryFollower : public DocumentView
{
public:
    explicit LibraryFollower(std::function<void()> onUpdate) : m_onUpdate(std::move(onUpdate)) {}
    void OnUpdate(DocumentView*) override { m_onUpdate(); }

private:
    std::function<void()> m_onUpdate;
};

// Makes a button, puts it at the end of pLayout and returns it for the caller to connect. The
// accessible name is the text without its mnemonic mark and dots: "&Add Folder..." is read out as
// "Add Folder". The removal works on a copy, since QString::remove changes the string it is called
// on.
QPushButton* AddButton(QWidget* pParent, QLayout* pLayout, const QString& strText)
{
    auto* pButton = new QPushButton(strText, pParent);
    pButton->setAccessibleName(
        QString(strText).remove(QLatin1Char('&')).remove(QLatin1String("...")));
    pLayout->addWidget(pButton);
    return pButton;
}

// Ctrl+C and Enter in the table are its own, not the window's Copy and Properties.
class LibraryKeys : public QObject
{
public:
    LibraryKeys(LibraryDock* pDock) : QObject(pDock), m_pDock(pDock) {}

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        // Qt asks with a ShortcutOverride before it looks for a shortcut of the window. Accepting
        // it there makes the same key arrive as a plain KeyPress, and that second event does the
        // work. Without the first half the window's own shortcut would take the key; acting on
        // both halves would copy or open twice.
        if (pEvent->type() != QEvent::ShortcutOverride && pEvent->type() != QEvent::KeyPress)
            return QObject::eventFilter(pWatched, pEvent);
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        const bool bCopy = pKey->matches(QKeySequence::Copy);
        const bool bOpen = pKey->key() == Qt::Key_Return || pKey->key() == Qt::Key_Enter;
        if (!bCopy && !bOpen)
            return QObject::eventFilter(pWatched, pEvent);
        if (pEvent->type() == QEvent::ShortcutOverride)
        {
            pEvent->accept();
            return true;
        }
        if (bCopy)
            m_pDock->CopySelection();
        else
            m_pDock->OpenAtCurrent();
        return true;
    }

private:
    LibraryDock* m_pDock;
};

} // namespace

LibraryDock::LibraryDock(CTavrelDoc* pDocument, CTavrelView* pView, BankEditHistory* pHistory,
                         std::unique_ptr<LibrarySource> pSource, QWidget* pParent)
    : QDockWidget(QCoreApplication::translate("Library", "Library"), pParent),
      m_pDocument(pDocument), m_pView(pView), m_pHistory(pHistory), m_pSource(std::move(pSource))
{
    // A main window's saved state knows its docks by object name, so a change here would lose the
    // place stored for this one.
    setObjectName(QStringLiteral("LibraryDock"));
    setAccessibleName(QCoreApplication::translate("Library", "Library"));
    CreateParts();
    // The dock also works without a document: the library can still be searched and copied to the
    // clipboard, while CopyIntoBank and ApplyToSelection turn back on the null pointer.
    if (m_pDocument != nullptr)
    {
        m_pFollower = std::make_unique<LibraryFollower>([this] { OnDocumentUpdate(); });
        m_pDocument->AddView(m_pFollower.get());
    }
}

LibraryDock::~LibraryDock()
{
    // The document still holds the follower's plain pointer, and the follower dies with the
    // members after this body. Taking it out first keeps an update from reaching a dock that is
    // half gone.
    if (m_pDocument != nullptr && m_pFollower)
        m_pDocument->RemoveView(m_pFollower.get());
    CancelScan();
    // The model's reader thread ends before the catalog goes.
    m_pModel->SetSource(nullptr);
}

// Builds the body from top to bottom, and the order matters. The button row adds its actions to
// the table, so the table has to exist by then. The last two calls, UpdateCount and UpdateButtons,
// read the busy timer, the count label, the model and the table's selection, so they come after
// those are made.
void LibraryDock::CreateParts()
{
    auto* pBody = new QWidget(this);
    auto* pLayout = new QVBoxLayout(pBody);
    pLayout->addWidget(CreateFilterRow());

    m_pModel = new LibraryModel(this);
    m_pModel->SetSource(m_pSource.get());
    // Called with the rows being dragged. It goes through the same MakeClip as Ctrl+C, so a
    // dragged selection and a copied one hold the same records and are refused for the same
    // reasons. A refusal is shown under the table and gives null in place of data.
    m_pModel->SetMimeMaker([this](const std::vector<int>& rows) -> QMimeData* {
        ArrangementClip clip;
        QString strWhy;
        if (!MakeClip(InViewOrder(rows), clip, strWhy))
        {
            ShowNote(strWhy);
            return nullptr;
        }
        return MakeArrangementMimeData(clip);
    });
    m_pTable = new QTableView(pBody);
    m_pTable->setModel(m_pModel);
    m_pTable->setSortingEnabled(true);
    // Sorted before sortIndicatorChanged is connected below, so that this first order does not run
    // the handler, whose busy timer does not exist yet.
    m_pTable->sortByColumn(LibraryModel::kBank, Qt::AscendingOrder);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pTable->setDragEnabled(true);
    m_pTable->setDragDropMode(QAbstractItemView::DragOnly);
    m_pTable->setDefaultDropAction(Qt::CopyAction);
    m_pTable->verticalHeader()->hide();
    // Rows of one height, which a table of a large collection need not measure.
    m_pTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_pTable->verticalHeader()->setDefaultSectionSize(m_pTable->fontMetrics().height() + 6);
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    m_pTable->setAccessibleName(
        QCoreApplication::translate("Library", "Arrangements of the library"));
    // Tab leaves the table for the buttons; the arrow keys move in it.
    m_pTable->setTabKeyNavigation(false);
    // The context menu is made of the table's own actions, which CreateButtonRow adds; there is no
    // menu to keep in step by hand.
    m_pTable->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The filter has the dock as its parent and is deleted with it.
    m_pTable->installEventFilter(new LibraryKeys(this));
    pLayout->addWidget(m_pTable, 1);

    m_pMessage = new QLabel(pBody);
    m_pMessage->setWordWrap(true);
    m_pMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_pMessage->setAccessibleName(QCoreApplication::translate("Library", "Library message"));
    m_pMessage->hide();
    pLayout->addWidget(m_pMessage);
    pLayout->addWidget(CreateButtonRow());
    setWidget(pBody);

    connect(m_pTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LibraryDock::UpdateButtons);
    connect(m_pTable, &QAbstractItemView::doubleClicked, this, [this] { OpenAtCurrent(); });
    connect(m_pModel, &LibraryModel::countKnown, this, &LibraryDock::UpdateCount);
    connect(m_pModel, &LibraryModel::loaded, this, &LibraryDock::OnLoaded);
    // After a failure OnLoaded does not run for this query, so the mark of a selection kept by
    // place is dropped here. Left set, it would make KeepSelection return early from then on and
    // bring back an old selection at a later load.
    connect(m_pModel, &LibraryModel::loadFailed, this, [this](const QString& strWhy) {
        m_bKeepByPlace = false;
        UpdateCount();
        ShowNote(
            QCoreApplication::translate("Library", "The library cannot be read: %1").arg(strWhy));
    });
    // A sort asked for by the header: the catalog sorts, the selection kept.
    connect(m_pTable->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this] {
        KeepSelection(false);
        m_pBusyDelay->start();
    });
    m_pFilterDelay = new QTimer(this);
    m_pFilterDelay->setSingleShot(true);
    m_pFilterDelay->setInterval(kFilterDelayMs);
    connect(m_pFilterDelay, &QTimer::timeout, this, &LibraryDock::Reload);
    m_pBusyDelay = new QTimer(this);
    m_pBusyDelay->setSingleShot(true);
    m_pBusyDelay->setInterval(kBusyDelayMs);
    // When the timer fires it is no longer active, which is what UpdateCount looks at: if the
    // model is still counting by then, the label changes to "Searching...".
    connect(m_pBusyDelay, &QTimer::timeout, this, &LibraryDock::UpdateCount);
    UpdateCount();
    UpdateButtons();
}

// The filters and the buttons each take two lines, so that the dock fits a narrow window.
QWidget* LibraryDock::CreateFilterRow()
{
    auto* pRow = new QWidget(this);
    auto* pLines = new QVBoxLayout(pRow);
    pLines->setContentsMargins(0, 0, 0, 0);
    auto* pLayout = new QHBoxLayout;
    pLines->addLayout(pLayout);
    // Makes a label and its field as a pair: the label's mnemonic moves the focus to the field,
    // and the field's accessible name is the label's text without marks, "F&ilter:" giving
    // "Filter". pLayout is captured by reference, so once it is set to the second line below, the
    // same lambda fills that line.
    const auto addLabel = [&](const QString& strText, QWidget* pBuddy) {
        auto* pLabel = new QLabel(strText, pRow);
        pLabel->setBuddy(pBuddy);
        pBuddy->setAccessibleName(
            QString(strText).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
        pLayout->addWidget(pLabel);
        pLayout->addWidget(pBuddy);
    };
    m_pText = new QLineEdit(pRow);
    m_pText->setClearButtonEnabled(true);
    m_pText->setPlaceholderText(QCoreApplication::translate("Library", "Name"));
    addLabel(QCoreApplication::translate("Library", "F&ilter:"), m_pText);
    m_pSound = new QLineEdit(pRow);
    m_pSound->setClearButtonEnabled(true);
    m_pSound->setPlaceholderText(QCoreApplication::translate("Library", "A11 or a sound's name"));
    addLabel(QCoreApplication::translate("Library", "So&und:"), m_pSound);
    m_pHeadOnly = new QCheckBox(QCoreApplication::translate("Library", "Hea&d only"), pRow);
    pLayout->addWidget(m_pHeadOnly);
    pLayout = new QHBoxLayout;
    pLines->addLayout(pLayout);
    m_pTempoMin = new QSpinBox(pRow);
    m_pTempoMax = new QSpinBox(pRow);
    for (QSpinBox* pBox : {m_pTempoMin, m_pTempoMax})
    {
        // 0, shown as "any", is no bound.
        pBox->setRange(0, tavrel::format::kTempoRange.nLast);
        pBox->setSpecialValueText(QCoreApplication::translate("Library", "any"));
    }
    addLabel(QCoreApplication::translate("Library", "&Tempo from:"), m_pTempoMin);
    addLabel(QCoreApplication::translate("Library", "t&o:"), m_pTempoMax);
    m_pLayout = new QComboBox(pRow);
    // The item's data, not its text, goes into the query. 0 stands for both layouts; the other two
    // items carry the record size itself, so a translated text changes nothing in the search.
    m_pLayout->addItem(QCoreApplication::translate("Library", "Both"), 0);
    m_pLayout->addItem(QCoreApplication::translate("Library", "164 bytes"),
                       tavrel::format::kRecordSize164);
    m_pLayout->addItem(QCoreApplication::translate("Library", "131 bytes"),
                       tavrel::format::kRecordSize131);
    addLabel(QCoreApplication::translate("Library", "La&yout:"), m_pLayout);
    // Its name is its text ("3 of 255 match"), as a screen reader should read it.
    m_pCount = new QLabel(pRow);
    pLayout->addWidget(m_pCount, 1, Qt::AlignRight);

    // Connected after the boxes have their ranges and items, so that filling them does not count
    // as an edit by the user.
    connect(m_pText, &QLineEdit::textChanged, this, &LibraryDock::OnFilterEdited);
    connect(m_pSound, &QLineEdit::textChanged, this, &LibraryDock::OnFilterEdited);
    connect(m_pHeadOnly, &QCheckBox::toggled, this, &LibraryDock::OnFilterEdited);
    connect(m_pTempoMin, &QSpinBox::valueChanged, this, &LibraryDock::OnFilterEdited);
    connect(m_pTempoMax, &QSpinBox::valueChanged, this, &LibraryDock::OnFilterEdited);
    connect(m_pLayout, &QComboBox::currentIndexChanged, this, &LibraryDock::OnFilterEdited);
    // Enter in a field asks at once.
    for (QLineEdit* pField : {m_pText, m_pSound})
        connect(pField, &QLineEdit::returnPressed, this, [this] {
            // With no timer running there is no edit waiting, and the rows shown already belong to
            // the fields' text; Enter then does nothing. Otherwise the timer is stopped first, so
            // that the same query is not sent a second time when it would have run out.
            if (m_pFilterDelay->isActive())
            {
                m_pFilterDelay->stop();
                Reload();
            }
        });
    return pRow;
}

// Puts the commands for the library's folders on the first line and those for the selected rows on
// the second. Like the filter row it is filled by way of pLayout, which is pointed at a new line
// halfway through.
QWidget* LibraryDock::CreateButtonRow()
{
    auto* pRow = new QWidget(this);
    auto* pLines = new QVBoxLayout(pRow);
    pLines->setContentsMargins(0, 0, 0, 0);
    auto* pLayout = new QHBoxLayout;
    pLines->addLayout(pLayout);
    connect(AddButton(pRow, pLayout, QCoreApplication::translate("Library", "&Add Folder...")),
            &QPushButton::clicked, this, [this] { OnAddFolder(); });
    connect(AddButton(pRow, pLayout, QCoreApplication::translate("Library", "&Remove Folder...")),
            &QPushButton::clicked, this, [this] { OnRemoveFolder(); });
    connect(AddButton(pRow, pLayout, QCoreApplication::translate("Library", "Res&can")),
            &QPushButton::clicked, this, [this] { StartScan(false); });
    m_pProgress = new QProgressBar(pRow);
    m_pProgress->setAccessibleName(QCoreApplication::translate("Library", "Scan progress"));
    m_pProgress->hide();
    pLayout->addWidget(m_pProgress);
    pLayout->addStretch(1);
    pLayout = new QHBoxLayout;
    pLines->addLayout(pLayout);
    pLayout->addStretch(1);

    // Gives one command two faces, a button and an action of the table, with the same text and the
    // same function. The button is remembered in m_selectionButtons and the action hangs on
    // m_pTable, the two lists UpdateButtons goes through, so a command added here is also greyed
    // out when nothing is selected.
    const auto addSelectionCommand = [&](const QString& strText, auto onClick) {
        QPushButton* pButton = AddButton(pRow, pLayout, strText);
        connect(pButton, &QPushButton::clicked, this, onClick);
        m_selectionButtons.push_back(pButton);
        auto* pAction = new QAction(strText, m_pTable);
        connect(pAction, &QAction::triggered, this, onClick);
        m_pTable->addAction(pAction);
    };
    addSelectionCommand(QCoreApplication::translate("Library", "Copy to &Bank"),
                        [this] { CopyIntoBank(); });
    addSelectionCommand(QCoreApplication::translate("Library", "O&pen Bank at This Arrangement"),
                        [this] { OpenAtCurrent(); });
    addSelectionCommand(QCoreApplication::translate("Library", "Re&name..."),
                        [this] { OnRename(); });
    addSelectionCommand(QCoreApplication::translate("Library", "&Set..."), [this] { OnSet(); });
    return pRow;
}

// The catalog is opened at the first show and not at construction, so a dock that stays hidden
// costs no loading. A change of the open bank that came while the dock was hidden was only marked
// as stale, and is caught up with here.
void LibraryDock::showEvent(QShowEvent* pEvent)
{
    QDockWidget::showEvent(pEvent);
    EnsureLoaded();
    if (m_bOpenBankStale)
        OnDocumentUpdate();
}

// Marks the open bank as changed and queues one refresh, however many updates arrive before the
// event loop runs again: a paste that sends ten updates in a row leads to one reading of the bank.
// A hidden dock keeps just the mark, for showEvent. Before the first load there is nothing to
// refresh, since Reload will read the catalog anyway.
void LibraryDock::OnDocumentUpdate()
{
    if (!m_bLoaded || !m_pSource || m_pDocument == nullptr)
        return;
    m_bOpenBankStale = true;
    if (!isVisible() || m_bRefreshQueued)
        return;
    m_bRefreshQueued = true;
    QTimer::singleShot(0, this, &LibraryDock::RefreshOpenBank);
}

// Reads the window's bank into the catalog again and then asks for the rows anew. During a scan it
// returns with m_bOpenBankStale still set, which is how OnScanEnded knows to ask again; the mark
// is therefore cleared after that check and not before.
void LibraryDock::RefreshOpenBank()
{
    m_bRefreshQueued = false;
    // Not beside a scan, which holds the catalog: once it has ended.
    if (IsScanning())
        return;
    m_bOpenBankStale = false;
    if (!m_pSource || m_pDocument == nullptr || m_pDocument->GetBankPath().empty())
        return;
    QString strWhy;
    const QString strBank = PathFromLocal(QByteArray::fromStdString(m_pDocument->GetBankPath()));
    // The selection by place: the bank read again gets new keys.
    KeepSelection(true);
    // Nothing to do for a bank outside the library's folders.
    if (!m_pSource->RefreshBank(strBank, strWhy))
    {
        // No load follows on this path, so the selection taken above would not be given back by
        // OnLoaded. The mark is dropped to let the next KeepSelection take a fresh one.
        m_bKeepByPlace = false;
        if (!strWhy.isEmpty())
            ShowNote(strWhy);
        return;
    }
    Reload();
}

// Opens the catalog once. m_bLoaded is set before the attempt, so a failed opening is reported and
// not tried again at the next show. After a failure m_pSource is null, and the other methods take
// that as "no library".
void LibraryDock::EnsureLoaded()
{
    if (m_bLoaded)
        return;
    m_bLoaded = true;
    if (!m_pSource)
    {
        ShowNote(
            QCoreApplication::translate("Library", "This Tavrel was built without the library."));
        return;
    }
    QString strMessage;
    if (!m_pSource->Open(strMessage))
    {
        ShowNote(QCoreApplication::translate("Library", "The library cannot be used: %1")
                     .arg(strMessage));
        // The model holds a plain pointer to the source, so it lets go before the source is
        // destroyed.
        m_pModel->SetSource(nullptr);
        m_pSource.reset();
        return;
    }
    Reload();
    WatchFolders();
    // Opening may succeed and still leave a message; the hint about adding folders then goes on a
    // line of its own below it, so that neither hides the other.
    if (m_pSource->Folders().isEmpty())
        strMessage +=
            (strMessage.isEmpty() ? QString() : QStringLiteral("\n")) +
            QCoreApplication::translate(
                "Library", "The library is empty: Add Folder... adds the folders of your banks.");
    if (!strMessage.isEmpty())
        ShowNote(strMessage);
}

// Gathers what the fields and the table's header show at this moment into one query. Names are
// trimmed, so blanks around a word do not alter the search, and the sort order is read from the
// header, which is the one place where it is kept.
LibraryQuery LibraryDock::CurrentQuery() const
{
    LibraryQuery query;
    query.rule.strText = m_pText->text().trimmed();
    query.rule.strSound = m_pSound->text().trimmed();
    query.rule.bHeadOnly = m_pHeadOnly->isChecked();
    query.rule.nTempoMin = m_pTempoMin->value();
    query.rule.nTempoMax = m_pTempoMax->value();
    query.rule.nLayout = m_pLayout->currentData().toInt();
    const QHeaderView* pHeader = m_pTable->horizontalHeader();
    query.nColumn = pHeader->sortIndicatorSection();
    query.bDescending = pHeader->sortIndicatorOrder() == Qt::DescendingOrder;
    return query;
}

// Notes the selection and the current row before the rows are replaced; OnLoaded gives them back.
// By key serves a new sort or filter, where the catalog's entries stay the same. By place serves a
// change that gives entries new keys. A by-place note wins over a later by-key one:
// ApplyToSelection takes it, refreshes the banks, then calls Reload, whose own
// KeepSelection(false) finds the mark and returns, leaving the first note in force.
void LibraryDock::KeepSelection(bool bByPlace)
{
    // A selection kept by place before the catalog changed stays so until its rows come.
    if (m_bKeepByPlace)
        return;
    const std::vector<int> rows = SelectedRows();
    const int nCurrent = m_pTable->currentIndex().isValid() ? m_pTable->currentIndex().row() : -1;
    m_bKeepByPlace = bByPlace;
    m_keepKeys.clear();
    m_keepSpots.clear();
    m_nKeepCurrentKey = m_pModel->Key(nCurrent);
    // An empty spot stands for "no current row", so that OnLoaded has an entry to put at the end
    // of its list in either case.
    m_keepCurrentSpot = {QString(), -1};
    if (bByPlace)
    {
        m_keepSpots = m_pModel->SpotsOf(rows);
        if (nCurrent >= 0)
            m_keepCurrentSpot = m_pModel->SpotsOf({nCurrent}).front();
    }
    else
        for (const int nRow : rows)
            m_keepKeys.push_back(m_pModel->Key(nRow));
}

// The one way to ask for the rows again with the present fields. The filter's timer is stopped
// because this query already holds what was typed. The selection is noted before SetQuery, while
// the row numbers still mean the rows the user sees.
void LibraryDock::Reload()
{
    if (!m_pSource)
        return;
    m_pFilterDelay->stop();
    KeepSelection(false);
    m_pModel->SetQuery(CurrentQuery());
    m_pBusyDelay->start();
}

// Counts the pause after a key as loading too: the rows on show are already out of date then,
// although the model has not been asked yet.
bool LibraryDock::IsLoading() const
{
    return m_pFilterDelay->isActive() || m_pModel->IsLoading();
}

// Each edit starts the timer afresh, so typing a word asks the catalog once. Before the first load
// nothing is started: fields filled by RestoreState are read by the first Reload.
void LibraryDock::OnFilterEdited()
{
    if (m_bLoaded && m_pSource)
        m_pFilterDelay->start();
}

// Gives back the selection noted by KeepSelection, now that the new rows are there. For a
// selection by place the spots are first turned into the keys the catalog has now, in one request,
// with the current row's spot put last. Rows that no longer match the filter are not selected
// again.
void LibraryDock::OnLoaded()
{
    std::vector<long long> keys = m_keepKeys;
    long long nCurrentKey = m_nKeepCurrentKey;
    if (m_bKeepByPlace && m_pSource)
    {
        std::vector<LibrarySpot> spots = m_keepSpots;
        spots.push_back(m_keepCurrentSpot);
        QString strWhy;
        // KeysOf has to answer in the order of the spots, since the last key is taken for the
        // current row. If it fails, a list of the single key -1 takes its place, so that back()
        // and pop_back() below have an element to work on and no row keys are left to select.
        if (!m_pSource->KeysOf(spots, keys, strWhy) || keys.empty())
            keys.assign(1, -1);
        nCurrentKey = keys.back();
        keys.pop_back();
    }
    m_bKeepByPlace = false;
    m_keepKeys.clear();
    m_keepSpots.clear();
    SelectRows(m_pModel->RowsOfKeys(keys));
    // SelectRows has made the first selected row current; the row that really was current is put
    // back after it. NoUpdate moves the current cell alone and leaves the selection as just set.
    const std::vector<int> current = m_pModel->RowsOfKeys({nCurrentKey});
    if (!current.empty())
        m_pTable->selectionModel()->setCurrentIndex(m_pModel->index(current.front(), 0),
                                                    QItemSelectionModel::NoUpdate);
    UpdateCount();
}

void LibraryDock::UpdateCount()
{
    UpdateButtons();
    if (m_pModel->IsCounting())
    {
        // The count it had until the new one comes, unless that takes a while.
        if (!m_pBusyDelay->isActive())
            m_pCount->setText(QCoreApplication::translate("Library", "Searching..."));
        return;
    }
    // A count below 0 is shown as 0. When both numbers are equal one is enough: 255 and 255 give
    // "255 arrangements", 3 and 255 give "3 of 255 arrangements".
    const long long nShown = std::max(0LL, m_pModel->MatchCount());
    const long long nAll = std::max(0LL, m_pModel->AllCount());
    m_pCount->setText(nShown == nAll
                          ? QCoreApplication::translate("Library", "%1 arrangements").arg(nAll)
                          : QCoreApplication::translate("Library", "%1 of %2 arrangements")
                                .arg(nShown)
                                .arg(nAll));
}

void LibraryDock::UpdateButtons()
{
    // Goes by the selection, while OpenAtCurrent works on the current row; Enter and a double
    // click do not depend on what is enabled here.
    const bool bSelection = m_pTable->selectionModel()->hasSelection();
    for (QPushButton* pButton : m_selectionButtons)
        pButton->setEnabled(bSelection);
    for (QAction* pAction : m_pTable->actions())
        pAction->setEnabled(bSelection);
}

// Shows one message in place of the last; an empty text hides the label, which is how CopyIntoBank
// clears an old refusal after a paste. The first letter is raised on a copy, and only if there is
// one, since an empty string has no character 0.
void LibraryDock::ShowNote(const QString& strText)
{
    // The catalog's own messages begin in lower case, to go after a colon.
    QString strShown = strText;
    if (!strShown.isEmpty())
        strShown[0] = strShown[0].toUpper();
    m_pMessage->setText(strShown);
    m_pMessage->setVisible(!strText.isEmpty());
}

std::vector<int> LibraryDock::InViewOrder(std::vector<int> rows) const
{
    // The table shows the model's rows in their order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Gives the selected row numbers in rising order and without repeats, both owed to the set they
// pass through. MakeClip relies on having each row once.
std::vector<int> LibraryDock::SelectedRows() const
{
    std::set<int> rows;
    for (const QModelIndex& index : m_pTable->selectionModel()->selectedRows())
        rows.insert(index.row());
    return {rows.begin(), rows.end()};
}

// Replaces the selection with the given rows, which may come unsorted, repeated or outside the
// table; sorting and the clean-up below put that right before ranges are built. An empty list
// clears the selection.
void LibraryDock::SelectRows(const std::vector<int>& rows)
{
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::erase_if(sorted, [this](int nRow) { return nRow < 0 || nRow >= m_pModel->rowCount(); });
    // Runs of rows as one range each: a selection of a whole collection stays small.
    QItemSelection selection;
    // Each pass finds one run. For rows 3, 4, 5, 9 the first pass starts at n = 0 and stops at
    // nEnd = 3, because 9 is not 5 + 1, and selects 3 to 5; the next starts at n = 3 and selects 9
    // alone. Column 0 is enough, as the Rows flag below widens the ranges to whole rows.
    for (std::size_t n = 0; n < sorted.size();)
    {
        std::size_t nEnd = n + 1;
        while (nEnd < sorted.size() && sorted[nEnd] == sorted[nEnd - 1] + 1)
            ++nEnd;
        selection.select(m_pModel->index(sorted[n], 0), m_pModel->index(sorted[nEnd - 1], 0));
        n = nEnd;
    }
    m_pTable->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
    if (!sorted.empty())
        m_pTable->selectionModel()->setCurrentIndex(m_pModel->index(sorted.front(), 0),
                                                    QItemSelectionModel::NoUpdate);
    UpdateButtons();
}

namespace
{

// The bank at strBank as a document: the window's own when it holds that bank, else one
// opened here into pOther. Null when it does not open (the user has been told).
CTavrelDoc* BankDocument(CTavrelDoc* pDocument, const QString& strBank,
                         std::unique_ptr<CTavrelDoc>& pOther)
{
    // pOther is the owner of a bank opened here, so the pointer returned is good as long as the
    // caller keeps pOther. With the window's own document pOther stays empty and nothing is closed
    // afterwards.
    const std::string strLocal = PathToLocal(strBank).toStdString();
    if (pDocument != nullptr && pDocument->IsOpenBank(strLocal))
        return pDocument;
    pOther = std::make_unique<CTavrelDoc>();
    if (!pOther->OnOpenDocument(strLocal.c_str()) || pOther->m_pArrangementFile == nullptr)
        return nullptr;
    return pOther.get();
}

} // namespace

// Turns table rows into a clip of raw records, read from the banks themselves and not from the
// catalog, which holds only what it needs for the list. It is all or nothing: the first row that
// cannot be had ends it with 0 and a reason in strWhy, and clip is written at the very end, so a
// refusal leaves the caller's clip untouched. Copying, dragging and pasting into the open bank all
// come through here.
int LibraryDock::MakeClip(const std::vector<int>& rows, ArrangementClip& clip,
                          QString& strWhy) const
{
    if (rows.empty())
    {
        strWhy =
            QCoreApplication::translate("Library", "No arrangement of the library is selected.");
        return 0;
    }
    // The first row sets the layout which the others must share, and its bank is named as the
    // clip's origin, even when later rows come from other banks.
    ArrangementClip made;
    made.nLayout = m_pModel->Row(rows.front()).nLayout;
    std::map<QString, std::vector<int>> byBank;
    for (const int nRow : rows)
    {
        const LibraryRow row = m_pModel->Row(nRow);
        if (row.strBank.isEmpty())
        {
            // Its bank was read into the catalog again after the rows were asked for.
            strWhy = QCoreApplication::translate(
                "Library", "The library changed meanwhile; choose the arrangements again.");
            return 0;
        }
        if (row.nLayout != made.nLayout)
        {
            strWhy = QCoreApplication::translate(
                "Library", "The selection holds arrangements of both layouts (164 and 131 bytes); "
                           "a bank holds one.");
            return 0;
        }
        // Grouped by bank so that a bank is opened once, however many of its rows are chosen. The
        // row number is kept and not the record's index, to find the order asked for again at the
        // end.
        byBank[row.strBank].push_back(nRow);
    }
    made.strBank = PathToLocal(m_pModel->Row(rows.front()).strBank).toStdString();
    // In the order of the rows given: bank by bank, each in its own order.
    std::map<int, ArrangementClip::Record> records;
    for (const auto& [strBank, bankRows] : byBank)
    {
        // Declared inside the loop, so a bank opened for this pass is closed before the next is
        // opened; a selection across a hundred banks does not hold a hundred of them.
        std::unique_ptr<CTavrelDoc> pOther;
        CTavrelDoc* pBank = BankDocument(m_pDocument, strBank, pOther);
        if (pBank == nullptr)
        {
            strWhy =
                QCoreApplication::translate("Library", "%1 does not open.").arg(ShownPath(strBank));
            return 0;
        }
        for (const int nRow : bankRows)
        {
            const LibraryRow row = m_pModel->Row(nRow);
            ArrangementClip::Record record;
            record.nIndex = row.nIndex;
            WriteReport report;
            // The order of the tests matters: the index and the record size are compared with the
            // bank as it is now before the bytes are read, so a bank that has shrunk or changed
            // its layout is refused without a read past its end.
            if (row.nIndex >= pBank->RecordCount() || pBank->RecordSize() != row.nLayout ||
                !pBank->ReadRecordBytes(row.nIndex, record.abBytes, report))
            {
                strWhy = QCoreApplication::translate(
                             "Library",
                             "%1 no longer holds arrangement %2 as the library has it; Rescan "
                             "reads it again.")
                             .arg(ShownPath(strBank))
                             .arg(row.nIndex);
                return 0;
            }
            // A record that changed since the catalog read it is not what the user picked.
            const QString strName =
                QString::fromLatin1(RecordNameOf(record.abBytes, row.nLayout).c_str());
            // Compared without the blanks around them, so that padding in the record's name field
            // does not count as a change.
            if (strName.trimmed() != row.strName.trimmed())
            {
                // The last three texts are filled in by one call. Put in one after another, a name
                // holding a percent sign and a digit could be taken for a place to fill.
                strWhy = QCoreApplication::translate(
                             "Library",
                             "Arrangement %1 of %2 is now \"%3\", not \"%4\"; Rescan reads it "
                             "again.")
                             .arg(row.nIndex)
                             .arg(ShownPath(strBank), strName.trimmed(), row.strName.trimmed());
                return 0;
            }
            records[nRow] = std::move(record);
        }
    }
    // Back to the order of the rows given. For rows 2, 5, 7 with 2 and 7 in one bank and 5 in
    // another, the records were read as 2, 7, 5 or 5, 2, 7, and go into the clip as 2, 5, 7. They
    // are moved out of the map, so a row must not be named twice.
    for (const int nRow : rows)
        made.records.push_back(std::move(records[nRow]));
    clip = std::move(made);
    return 1;
}

// Puts the selected arrangements on the clipboard, in the order of the table and not of the
// clicks. When MakeClip refuses, the clipboard keeps what it had. The clipboard owns the data from
// then on.
int LibraryDock::CopySelection()
{
    ArrangementClip clip;
    QString strWhy;
    if (!MakeClip(InViewOrder(SelectedRows()), clip, strWhy))
    {
        ShowNote(strWhy);
        return 0;
    }
    QApplication::clipboard()->setMimeData(MakeArrangementMimeData(clip));
    ShowNote(QCoreApplication::translate("Library", "Arrangements copied: %1.")
                 .arg(clip.records.size()));
    return 1;
}

// Pastes the selection over the open bank, from the highlighted arrangement on. The bank and the
// highlight are checked before MakeClip, so that no other banks are opened for a paste that has
// nowhere to go. The system clipboard is not touched.
int LibraryDock::CopyIntoBank()
{
    if (m_pView == nullptr || m_pDocument == nullptr || m_pDocument->m_pArrangementFile == nullptr)
    {
        ShowNote(QCoreApplication::translate("Library", "No bank is open to copy into."));
        return 0;
    }
    if (m_pView->m_nHighlight < 0)
    {
        ShowNote(QCoreApplication::translate(
            "Library", "Choose the arrangement of the open bank to copy over first."));
        return 0;
    }
    ArrangementClip clip;
    QString strWhy;
    if (!MakeClip(InViewOrder(SelectedRows()), clip, strWhy))
    {
        ShowNote(strWhy);
        return 0;
    }
    if (!m_pView->PasteClip(clip, m_pView->m_nHighlight, QStringLiteral("Paste")))
        return 0;
    ShowNote(QString());
    return 1;
}

// Goes to the current row's arrangement in the window's view, after asking for its bank to be
// opened. Returns 1 only when the view has moved there.
int LibraryDock::OpenAtCurrent()
{
    const QModelIndex current = m_pTable->currentIndex();
    if (!current.isValid())
        return 0;
    const LibraryRow row = m_pModel->Row(current.row());
    if (row.strBank.isEmpty())
        return 0;
    // The dock does not open the bank itself. Whoever is connected has to do so before the emit
    // returns; the test after it finds out whether the window now holds that bank, and if not, the
    // view is left where it is. The row was fetched into a local beforehand, so the lines below do
    // not depend on the table any more.
    Q_EMIT openBankRequested(row.strBank, row.nIndex);
    if (m_pDocument == nullptr || m_pView == nullptr ||
        !m_pDocument->IsOpenBank(PathToLocal(row.strBank).toStdString()))
        return 0;
    if (row.nIndex >= m_pDocument->RecordCount())
    {
        ShowNote(QCoreApplication::translate(
                     "Library", "%1 no longer holds arrangement %2; Rescan reads it again.")
                     .arg(ShownPath(row.strBank))
                     .arg(row.nIndex));
        return 0;
    }
    m_pView->MoveCurrentCell(row.nIndex, false);
    m_pView->setFocus();
    return 1;
}

// Writes one edit to the selected arrangements, bank by bank, and reads the written banks into the
// catalog again. The selection is noted by place before that, as those banks get new keys. A
// refused bank does not hold back the others: with 5 and 2 changes in two banks and a third
// refused, the note says 7 arrangements in 2 banks, names the third, and the result is 0.
int LibraryDock::ApplyToSelection(const LibraryBulkEdit& edit)
{
    if (edit.IsEmpty() || m_pDocument == nullptr)
        return 0;
    KeepSelection(true);
    std::map<QString, std::vector<LibraryPlace>> places;
    for (const int nRow : SelectedRows())
    {
        const LibraryRow row = m_pModel->Row(nRow);
        // The name goes along with the index, so that WriteBulkEdit has what the catalog knew of
        // the record and not just its number. Rows that come back without a bank are passed over.
        if (!row.strBank.isEmpty())
            places[row.strBank].push_back({row.nIndex, row.strName});
    }
    if (places.empty())
    {
        m_bKeepByPlace = false;
        ShowNote(
            QCoreApplication::translate("Library", "No arrangement of the library is selected."));
        return 0;
    }
    const std::vector<LibraryBankResult> results =
        WriteBulkEdit(*m_pDocument, m_pHistory, places, edit);
    int nChanged = 0;
    int nBanks = 0;
    int nCut = 0;
    QStringList refused;
    for (const LibraryBankResult& result : results)
    {
        if (result.bWritten)
        {
            nChanged += result.nChanged;
            ++nBanks;
            nCut += result.nCut;
            QString strRefresh;
            if (m_pSource)
                m_pSource->RefreshBank(result.strBank, strRefresh);
        }
        else if (!result.strWhy.isEmpty())
            refused << QCoreApplication::translate("Library", "%1 was left as it was: %2.")
                           .arg(ShownPath(result.strBank), result.strWhy);
    }
    QStringList lines;
    lines << QCoreApplication::translate("Library", "Changed %1 arrangements in %2 banks.")
                 .arg(nChanged)
                 .arg(nBanks);
    if (nCut > 0)
        lines << QCoreApplication::translate("Library", "Names cut to the field: %1.").arg(nCut);
    lines << refused;
    // Before ShowNote, so that the summary is the last thing written; the rows themselves come
    // later, through OnLoaded.
    Reload();
    ShowNote(lines.join(QLatin1Char('\n')));
    return refused.isEmpty() ? 1 : 0;
}

int LibraryDock::OnRename()
{
    LibraryRenameDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    LibraryBulkEdit edit;
    QString strWhy;
    if (!dialog.Edit(edit, strWhy))
        return 0;
    return ApplyToSelection(edit);
}

int LibraryDock::OnSet()
{
    LibrarySetDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    return ApplyToSelection(dialog.Edit());
}

int LibraryDock::OnAddFolder()
{
    if (!m_pSource)
        return 0;
    const QString strFolder = QFileDialog::getExistingDirectory(
        this, QCoreApplication::translate("Library", "Add a Folder of Banks to the Library"));
    return strFolder.isEmpty() ? 0 : AddFolder(strFolder);
}

// Adds a folder and scans at once, since a new folder has no rows until its banks are read. With a
// scan already running, StartScan just notes that another is due. The 1 returned says that the
// folder was taken in, not how the scan went.
int LibraryDock::AddFolder(const QString& strFolder)
{
    if (!m_pSource)
        return 0;
    QString strWhy;
    if (!m_pSource->AddFolder(strFolder, strWhy))
    {
        ShowNote(QCoreApplication::translate("Library", "%1 cannot be added: %2")
                     .arg(ShownPath(strFolder), strWhy));
        return 0;
    }
    StartScan(false);
    return 1;
}

int LibraryDock::OnRemoveFolder()
{
    if (!m_pSource)
        return 0;
    const QStringList folders = m_pSource->Folders();
    if (folders.isEmpty())
    {
        ShowNote(QCoreApplication::translate("Library", "The library has no folders."));
        return 0;
    }
    bool bChosen = false;
    const QString strFolder = QInputDialog::getItem(
        this, QCoreApplication::translate("Library", "Remove a Folder from the Library"),
        QCoreApplication::translate("Library", "&Folder (its banks stay where they are):"), folders,
        0, false, &bChosen);
    return bChosen ? RemoveFolder(strFolder) : 0;
}

// Takes a folder out of the catalog. Needs no scan: the rows are asked for again and the watch is
// built anew, so that a later change in that folder no longer starts a scan. Refused during a
// scan, which holds the catalog.
int LibraryDock::RemoveFolder(const QString& strFolder)
{
    if (!m_pSource)
        return 0;
    if (IsScanning())
    {
        ShowNote(QCoreApplication::translate(
            "Library", "A folder can be removed once the scan has ended or been cancelled."));
        return 0;
    }
    QString strWhy;
    if (!m_pSource->RemoveFolder(strFolder, strWhy))
    {
        ShowNote(QCoreApplication::translate("Library", "%1 cannot be removed: %2")
                     .arg(ShownPath(strFolder), strWhy));
        return 0;
    }
    Reload();
    WatchFolders();
    ShowNote(QCoreApplication::translate("Library", "%1 was removed from the library.")
                 .arg(ShownPath(strFolder)));
    return 1;
}

// The entry for scans the user asks for, which show their dialog and summary; the folders' watch
// calls RunScan directly to stay quiet. A request during a scan is kept as one mark, so three
// folders added meanwhile lead to one more scan, not three.
void LibraryDock::StartScan(bool bFull)
{
    // Asked for while one runs (a folder added meanwhile): once more after it.
    if (IsScanning())
    {
        m_bScanAgain = true;
        return;
    }
    m_bQuietScan = false;
    RunScan(bFull);
}

// Runs one scan to its end before returning, with the window kept alive by the callback.
// m_bScanning is the guard against a second one starting from an event handled in between. The
// outcome goes to OnScanEnded, which clears the guard again.
void LibraryDock::RunScan(bool bFull)
{
    if (!m_pSource || IsScanning())
        return;
    // The scan runs here, on the window's thread, in steps: between banks the window is painted
    // and Cancel answered. (The model's sound names, which reading a bank looks up, are one set
    // of buffers for the whole program: a scan on a thread of its own would race the window's
    // lookups.) The window takes no other input meanwhile, so that no edit of its own waits on
    // the catalog the scan holds.
    m_bScanning = true;
    // Cleared at the start, so that a Cancel of an earlier scan does not stop this one at its
    // first bank.
    m_bStop = false;
    // The banks it reads again get new keys.
    KeepSelection(true);
    // A range of 0 to 0 shows a bar that just moves, until the first report brings the number of
    // banks.
    m_pProgress->setRange(0, 0);
    m_pProgress->show();
    std::unique_ptr<QProgressDialog> pDialog;
    if (!m_bQuietScan)
    {
        ShowNote(QCoreApplication::translate("Library", "Scanning the library's folders..."));
        pDialog = std::make_unique<QProgressDialog>(
            QCoreApplication::translate("Library", "Scanning the library's folders..."),
            QCoreApplication::translate("Library", "Cancel"), 0, 0, window());
        pDialog->setWindowTitle(QCoreApplication::translate("Library", "Library"));
        pDialog->setWindowModality(Qt::WindowModal);
        pDialog->setMinimumDuration(kScanDialogDelayMs);
        connect(pDialog.get(), &QProgressDialog::canceled, this, &LibraryDock::CancelScan);
    }
    // A quiet scan has no dialog to block the window, so keys and clicks are held back until it
    // ends. With the dialog they must come through, or Cancel could not be pressed; the dialog's
    // modality then keeps them from the window.
    const QEventLoop::ProcessEventsFlags events =
        m_bQuietScan ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents;
    QElapsedTimer slice;
    slice.start();
    LibrarySource::ScanReport report;
    QString strWhy;
    const int nResult = m_pSource->Scan(
        bFull,
        [&](long long nDone, long long nTotal, const QString& strBank) {
            // The bars take int. A total beyond INT_MAX is cut to it, and the value is cut to the
            // total, so it cannot leave the range.
            const int nMaximum = static_cast<int>(std::min<long long>(nTotal, INT_MAX));
            const int nValue = static_cast<int>(std::min<long long>(nDone, nMaximum));
            m_pProgress->setRange(0, nMaximum);
            m_pProgress->setValue(nValue);
            m_pProgress->setFormat(QCoreApplication::translate("Library", "%v of %m banks"));
            m_pProgress->setToolTip(ShownPath(strBank));
            if (pDialog)
            {
                pDialog->setMaximum(nMaximum);
                pDialog->setValue(nValue);
            }
            // Called for every report, but events are looked at only when 50 ms have passed since
            // the last look; reports that come faster than that do not each pay for a round of the
            // event loop.
            if (slice.elapsed() >= kScanSliceMs)
            {
                QCoreApplication::processEvents(events);
                slice.restart();
            }
            // False asks the scan to stop. Cancel sets m_bStop while events are handled, so it is
            // seen at the end of the same report.
            return !m_bStop;
        },
        report, strWhy);
    // Closed before the outcome is handled, so that the window is free again when OnScanEnded
    // reloads the rows and tells its listeners.
    pDialog.reset();
    QString strSummary;
    // Three outcomes from two values: a result other than 0 is a finished scan, 0 without a reason
    // is one that was stopped, and 0 with a reason is a failure.
    if (nResult)
        strSummary = QCoreApplication::translate(
                         "Library", "Scanned %1 banks: %2 read, %3 removed, %4 could not be read.")
                         .arg(report.nBanks)
                         .arg(report.nRead)
                         .arg(report.nRemoved)
                         .arg(report.nFailed);
    else if (strWhy.isEmpty())
        strSummary =
            QCoreApplication::translate("Library", "The scan was stopped; what it read is kept.");
    else
        strSummary = QCoreApplication::translate("Library", "The scan failed: %1").arg(strWhy);
    // The first five problems at most, so that a folder full of unreadable files does not fill the
    // dock; the number of failures in the summary still counts them all.
    for (const QString& strProblem : report.problems.mid(0, 5))
        strSummary += QLatin1Char('\n') + strProblem;
    // Banks that could not be read count as a change too, so a quiet scan that met one still
    // speaks up.
    OnScanEnded(nResult, strSummary, report.nRead + report.nRemoved + report.nFailed > 0);
}

void LibraryDock::CancelScan()
{
    m_bStop = true;
}

// Ends what RunScan began. The guard is cleared first, because the steps below ask IsScanning: a
// refresh of the open bank or the next scan would otherwise turn back. The folders are watched
// anew each time, as the scan may have been started by a subfolder that is new.
void LibraryDock::OnScanEnded(int nResult, const QString& strSummary, bool bChanged)
{
    m_bScanning = false;
    m_pProgress->hide();
    // A scan the folders' watch started says only what it changed, or why it failed.
    if (!m_bQuietScan || bChanged || !nResult)
    {
        Reload();
        ShowNote(strSummary);
    }
    else
        m_bKeepByPlace = false; // nothing changed: the selection stays as it is
    m_bQuietScan = false;
    WatchFolders();
    // A change of the open bank that came during the scan was put off by RefreshOpenBank; its mark
    // is still set and it is queued again here.
    if (m_bOpenBankStale)
        OnDocumentUpdate();
    Q_EMIT scanFinished(nResult);
    if (m_bScanAgain && m_pSource)
    {
        // Cleared before the next scan starts, so that a request made during that one sets it
        // again and is not lost. scanFinished has gone out by now, so listeners hear the end of
        // this scan before the next begins.
        m_bScanAgain = false;
        StartScan(false);
    }
}

// Makes the list of watched folders match the library's. The watcher and its timer are made at the
// first call and reused; the paths are replaced as a whole, which also drops folders that were
// removed or no longer exist.
void LibraryDock::WatchFolders()
{
    if (!m_pSource)
        return;
    if (m_pWatcher == nullptr)
    {
        m_pWatcher = new QFileSystemWatcher(this);
        m_pWatchDelay = new QTimer(this);
        m_pWatchDelay->setSingleShot(true);
        m_pWatchDelay->setInterval(kWatchDelayMs);
        // Every change starts the timer afresh, so the scan waits for quiet: banks copied in at 0,
        // 400 and 900 ms give one scan at 1900 ms.
        connect(m_pWatcher, &QFileSystemWatcher::directoryChanged, m_pWatchDelay,
                qOverload<>(&QTimer::start));
        connect(m_pWatchDelay, &QTimer::timeout, this, [this] {
            // A change seen during a scan may lie in a folder the scan has already passed. It is
            // not dropped: the timer is set again, a second at a time, until the scan is over.
            if (IsScanning())
            {
                m_pWatchDelay->start();
                return;
            }
            m_bQuietScan = true;
            RunScan(false);
        });
    }
    const QStringList watched = m_pWatcher->directories();
    // The watcher prints a warning when handed an empty list, hence the test here and before
    // addPaths.
    if (!watched.isEmpty())
        m_pWatcher->removePaths(watched);
    QStringList folders;
    for (const QString& strFolder : m_pSource->Folders())
    {
        folders << strFolder;
        // The watcher reports changes directly in a folder it was given and not those further
        // down, so the subfolders are added one by one.
        QDirIterator subfolders(strFolder, QDir::Dirs | QDir::NoDotAndDotDot,
                                QDirIterator::Subdirectories);
        while (subfolders.hasNext())
            folders << subfolders.next();
    }
    if (!folders.isEmpty())
        m_pWatcher->addPaths(folders);
}

// Keeps the header's state, which holds the sort order along with the columns, and three of the
// filters. The tempo bounds and the layout are not stored and start out open.
void LibraryDock::SaveState(ShellProfile& profile) const
{
    profile.SetValue(shell_settings::kLibraryColumns, m_pTable->horizontalHeader()->saveState());
    profile.SetValue(shell_settings::kLibraryFilter, m_pText->text());
    profile.SetValue(shell_settings::kLibrarySound, m_pSound->text());
    profile.SetValue(shell_settings::kLibraryHeadOnly, m_pHeadOnly->isChecked());
}

// Puts back what SaveState stored. A value that is missing gives an empty text or an unchecked
// box, and an empty header state leaves the columns as CreateParts set them. Called before the
// first show, it sends no query of its own, as OnFilterEdited waits for the load; called later,
// the changed fields are asked of the catalog after the usual pause.
void LibraryDock::RestoreState(ShellProfile& profile)
{
    QSettings& settings = profile.Settings();
    m_pTable->horizontalHeader()->restoreState(
        settings.value(QLatin1String(shell_settings::kLibraryColumns)).toByteArray());
    m_pText->setText(settings.value(QLatin1String(shell_settings::kLibraryFilter)).toString());
    m_pSound->setText(settings.value(QLatin1String(shell_settings::kLibrarySound)).toString());
    m_pHeadOnly->setChecked(
        settings.value(QLatin1String(shell_settings::kLibraryHeadOnly), false).toBool());
}
