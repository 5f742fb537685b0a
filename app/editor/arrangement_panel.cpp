// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/arrangement_panel.h"

#include "app/editor/bank_history.h"
#include "app/editor/file_checks.h"
#include "app/editor/local_text.h"
#include "app/editor/message_sink.h"
#include "app/editor/shell_settings.h"
#include "app/editor/sound_list.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "model/instrument_def_file.h"
#include "res/dialog_templates.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace
{

constexpr int kTempoMin = tavrel::format::kTempoRange.nFirst;
constexpr int kTempoMax = tavrel::format::kTempoRange.nLast;
constexpr int kPairValueMin = tavrel::format::kPairValueRange.nFirst;
constexpr int kPairValueMax = tavrel::format::kPairValueRange.nLast;
constexpr int kNoArrangementPage = 0;
constexpr int kArrangementPage = 1;
constexpr int kDrumRows = 6; // VAR1 to VAR4, kick, snare
// How long the pointer rests on a cell before the panel shows it.
constexpr int kPointerRestMs = 250;
// Wide enough for the track table with a program name of 16 characters.
constexpr int kPanelMinimumWidth = 480;

// The drum settings dialog's own labels, in the panel's order: VAR1 to VAR4, kick, snare.
QStringList DrumLabels()
{
    QStringList texts;
    if (const tavrel::res::DialogTemplate* pTemplate =
            tavrel::res::FindDialogTemplate(tavrel::res::kDrumSettingsDialog))
        for (const tavrel::res::DialogControl& control : pTemplate->controls)
            if (control.eKind == tavrel::res::ControlKind::StaticText)
                texts << QCoreApplication::translate(tavrel::res::kDialogContext, control.pszText);
    if (texts.size() != kDrumRows)
        return QStringList(kDrumRows, QString());
    // The dialog lists the snare before the kick, and shows the kick above it.
    texts.swapItemsAt(4, 5);
    return texts;
}

QTableWidgetItem* ValueItem(const QString& strText)
{
    auto* pItem = new QTableWidgetItem(strText);
    pItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return pItem;
}

// The item under a cell's control: it draws nothing, and gives screen readers that read the
// table the text the control shows.
QTableWidgetItem* UnderControlItem(const QString& strText)
{
    auto* pItem = new QTableWidgetItem;
    pItem->setFlags(Qt::ItemIsEnabled);
    pItem->setData(Qt::AccessibleTextRole, strText);
    return pItem;
}

struct ColumnHeading
{
    const char* pszTitle;
    const char* pszToolTip;
};

// The track table's columns, in TrackColumn order. The meaning of most track bytes in the
// keyboard is not known; their headings say where they are kept.
constexpr ColumnHeading kColumnHeadings[] = {
    {QT_TRANSLATE_NOOP("ArrangementPanel", "Track"),
     QT_TRANSLATE_NOOP("ArrangementPanel", "The track, as the keyboard names it")},
    {QT_TRANSLATE_NOOP("ArrangementPanel", "Sound"),
     QT_TRANSLATE_NOOP("ArrangementPanel",
                       "The sound the track plays; click it to choose another from the list")},
    {QT_TRANSLATE_NOOP("ArrangementPanel", "Pair C"),
     QT_TRANSLATE_NOOP(
         "ArrangementPanel",
         "Pair code, value C (0 to 10): one of the two values, C and D, packed into track byte 4. "
         "Its meaning on the keyboard is not known.")},
    {QT_TRANSLATE_NOOP("ArrangementPanel", "Pair D"),
     QT_TRANSLATE_NOOP(
         "ArrangementPanel",
         "Pair code, value D (0 to 10): one of the two values, C and D, packed into track byte 4. "
         "Its meaning on the keyboard is not known.")},
    {QT_TRANSLATE_NOOP("ArrangementPanel", "Byte 2"),
     QT_TRANSLATE_NOOP("ArrangementPanel",
                       "Track byte 2 (raw value, 0 to 255); its meaning is not known")},
    {QT_TRANSLATE_NOOP("ArrangementPanel", "Byte 3"),
     QT_TRANSLATE_NOOP("ArrangementPanel",
                       "Track byte 3 (raw value, 0 to 255); its meaning is not known")},
    {QT_TRANSLATE_NOOP("ArrangementPanel", "Byte 5"),
     QT_TRANSLATE_NOOP("ArrangementPanel",
                       "Track byte 5 (signed value, -128 to 127); its meaning is not known")},
    {QT_TRANSLATE_NOOP("ArrangementPanel", "Bit 6.2"),
     QT_TRANSLATE_NOOP("ArrangementPanel",
                       "Bit 2 of track byte 6 (0 or 1); its meaning is not known")},
};
static_assert(std::size(kColumnHeadings) == ArrangementPanel::kTrackColumnCount);

// Whether the definition file open in pFile holds at least one entry in its NAME section, read as
// the model reads it: lines of up to 255 characters, the section from the first line containing
// "NAME" to a line beginning with "[".
bool HoldsDefinitionEntry(std::FILE* pFile)
{
    char szLine[256] = {};
    bool bInSection = false;
    while (std::fgets(szLine, sizeof szLine, pFile) != nullptr)
    {
        if (!bInSection)
        {
            bInSection = std::strstr(szLine, "NAME") != nullptr;
            continue;
        }
        if (szLine[0] == '[')
            return false;
        const char* pszCursor = szLine;
        DefNameEntry entry;
        if (CInstrumentDefFile::ParseEntry(pszCursor, entry))
            return true;
    }
    return false;
}

QSpinBox* PairBox(int nValue, QWidget* pParent)
{
    auto* pBox = new QSpinBox(pParent);
    // A stored nibble beyond 10 is shown as it is; only 0 to 10 can be stored.
    pBox->setRange(kPairValueMin, std::max(kPairValueMax, nValue));
    pBox->setValue(nValue);
    pBox->setKeyboardTracking(false);
    pBox->setFrame(false);
    // The arrow keys step the value, and the wheel once the box has the focus; the table has no
    // room for buttons.
    pBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    pBox->setAlignment(Qt::AlignRight);
    return pBox;
}

QString DefaultChooser(QWidget* pParent)
{
    return QFileDialog::getOpenFileName(
        pParent, QCoreApplication::translate("ArrangementPanel", "Instrument definition file"),
        QString(),
        QCoreApplication::translate("ArrangementPanel",
                                    "Instrument definitions (*.def *.txt *.ins);;All files (*)"));
}

} // namespace

ArrangementPanel::ArrangementPanel(CTavrelDoc* pDocument, QWidget* pParent)
    : QDockWidget(QStringLiteral("Arrangement"), pParent), m_pDocument(pDocument),
      m_chooseDefFile(DefaultChooser)
{
    setObjectName(QStringLiteral("ArrangementPanel"));
    auto* pContents = new QWidget(this);
    auto* pLayout = new QVBoxLayout(pContents);
    pLayout->addWidget(BuildDefinitionFileRow());
    m_pPages = new QStackedWidget(pContents);
    auto* pNone = new QLabel(
        QCoreApplication::translate("ArrangementPanel",
                                    "Point at an arrangement, or move to it with the arrow keys."),
        m_pPages);
    // One line, which the panel's minimum width holds: a label that wraps has its height for
    // each width laid out anew whenever the window lays out its docks, 1.3 million
    // instructions before the first paint.
    pNone->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_pPages->insertWidget(kNoArrangementPage, pNone);
    // The page of an arrangement is built when one is first shown, or right after the
    // window's first paint (CompleteArrangementPage), which does not need it.
    pLayout->addWidget(m_pPages, 1);
    pContents->setMinimumWidth(kPanelMinimumWidth);
    setWidget(pContents);

    {
        // A definition file remembered from an earlier run is looked at as one chosen now: a
        // pipe put in its place would otherwise hold the panel at the first sound it names.
        QSettings settings;
        const QString strRemembered =
            settings.value(QLatin1String(shell_settings::kDefinitionFile)).toString();
        std::string strMessage;
        if (CheckDefinitionFile(strRemembered, strMessage))
            m_naming.SetDefinitionFile(QFile::encodeName(strRemembered).toStdString());
        else
        {
            settings.remove(QLatin1String(shell_settings::kDefinitionFile));
            ShowMessage(
                LocalArgs(LocalText("ArrangementPanel", "%1 The built-in sound names are used."),
                          {strMessage}));
        }
    }
    m_pDefFile->setText(DefinitionFile());
    if (m_pDocument != nullptr)
        m_pDocument->AddView(this);
    // Esc in any of the panel's controls: back to the grid, the value not confirmed dropped.
    auto* pEscape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    pEscape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(pEscape, &QShortcut::activated, this, [this] { ReturnToGrid(); });
    ShowArrangement(-1);
}

ArrangementPanel::~ArrangementPanel()
{
    // The controls lose the focus as they go, after this part of the panel: what they would say
    // then is not a confirmed value.
    for (QWidget* pControl : findChildren<QWidget*>())
        pControl->disconnect(this);
    if (m_pDocument != nullptr)
        m_pDocument->RemoveView(this);
}

QWidget* ArrangementPanel::BuildDefinitionFileRow()
{
    auto* pRow = new QWidget(this);
    auto* pLayout = new QHBoxLayout(pRow);
    pLayout->setContentsMargins(0, 0, 0, 0);
    auto* pLabel =
        new QLabel(QCoreApplication::translate("ArrangementPanel", "&Definition file:"), pRow);
    m_pDefFile = new QLineEdit(pRow);
    m_pDefFile->setReadOnly(true);
    m_pDefFile->setPlaceholderText(
        QCoreApplication::translate("ArrangementPanel", "none: built-in names"));
    pLabel->setBuddy(m_pDefFile);
    auto* pChoose = new QPushButton(QStringLiteral("Choose..."), pRow);
    auto* pClear = new QPushButton(QStringLiteral("None"), pRow);
    m_pClearDefFile = pClear;
    pChoose->setToolTip(QCoreApplication::translate(
        "ArrangementPanel", "Name the sounds from an instrument definition file"));
    pClear->setToolTip(
        QCoreApplication::translate("ArrangementPanel", "Use the built-in sound names only"));
    pLayout->addWidget(pLabel);
    pLayout->addWidget(m_pDefFile, 1);
    pLayout->addWidget(pChoose);
    pLayout->addWidget(pClear);
    connect(pChoose, &QPushButton::clicked, this, [this] { ChooseDefinitionFile(); });
    connect(pClear, &QPushButton::clicked, this, [this] { SetDefinitionFile(QString()); });
    return pRow;
}

void ArrangementPanel::CompleteArrangementPage() const
{
    if (m_pTracks != nullptr)
        return;
    // Building the page changes no state of the panel that its users see, only its parts.
    auto* pThis = const_cast<ArrangementPanel*>(this);
    pThis->m_pPages->insertWidget(kArrangementPage, pThis->BuildArrangementPage());
    // The page's parts take their place in the tab order right after the definition file's
    // row, where building them with the panel put them, not after what the window made since.
    QWidget* pPrevious = m_pClearDefFile;
    for (QWidget* pPart : std::initializer_list<QWidget*>{m_pName, m_pHead, m_pTempo, m_pTracks})
    {
        QWidget::setTabOrder(pPrevious, pPart);
        pPrevious = pPart;
    }
}

QWidget* ArrangementPanel::BuildArrangementPage()
{
    auto* pPage = new QWidget(this);
    auto* pLayout = new QVBoxLayout(pPage);
    pLayout->setContentsMargins(0, 0, 0, 0);
    auto* pForm = new QFormLayout;
    m_pIndex = new QLabel(pPage);
    m_pName = new QLabel(pPage);
    m_pName->setTextFormat(Qt::PlainText);
    m_pName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pHead = new QPushButton(pPage);
    m_pHead->setToolTip(QCoreApplication::translate(
        "ArrangementPanel", "Choose the head sound from the list of sounds"));
    m_pTempo = new QSpinBox(pPage);
    m_pTempo->setRange(kTempoMin, kTempoMax);
    m_pTempo->setKeyboardTracking(false);
    m_pTempo->setToolTip(QCoreApplication::translate(
        "ArrangementPanel", "Tempo, 30 to 240: Enter or leaving the field stores it"));
    GuardWheel(m_pTempo);
    pForm->addRow(QStringLiteral("Index:"), m_pIndex);
    pForm->addRow(QStringLiteral("Name:"), m_pName);
    pForm->addRow(QCoreApplication::translate("ArrangementPanel", "Head &sound:"), m_pHead);
    pForm->addRow(QStringLiteral("&Tempo:"), m_pTempo);
    const QStringList drumLabels = DrumLabels();
    for (int i = 0; i < kDrumRows; ++i)
    {
        m_apDrum[static_cast<std::size_t>(i)] = new QLabel(pPage);
        pForm->addRow(drumLabels[i], m_apDrum[static_cast<std::size_t>(i)]);
    }
    pLayout->addLayout(pForm);

    m_pTracks = new QTableWidget(0, kTrackColumnCount, pPage);
    for (int nColumn = 0; nColumn < kTrackColumnCount; ++nColumn)
    {
        auto* pHeading = new QTableWidgetItem(
            QCoreApplication::translate("ArrangementPanel", kColumnHeadings[nColumn].pszTitle));
        pHeading->setToolTip(
            QCoreApplication::translate("ArrangementPanel", kColumnHeadings[nColumn].pszToolTip));
        m_pTracks->setHorizontalHeaderItem(nColumn, pHeading);
    }
    m_pTracks->setAccessibleName(QStringLiteral("Tracks"));
    // Tab leaves the table for its controls and what follows, rather than moving between cells.
    m_pTracks->setTabKeyNavigation(false);
    m_pTracks->verticalHeader()->hide();
    m_pTracks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTracks->setSelectionMode(QAbstractItemView::NoSelection);
    m_pTracks->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pTracks->horizontalHeader()->setSectionResizeMode(kProgramColumn, QHeaderView::Stretch);
    pLayout->addWidget(m_pTracks, 1);

    connect(m_pHead, &QPushButton::clicked, this, [this] { ChooseHeadSound(); });
    connect(m_pTempo, &QSpinBox::editingFinished, this, [this] {
        if (!m_bFilling && m_pTempo->value() != m_shown.nTempo)
            EditTempo(m_pTempo->value());
    });
    return pPage;
}

void ArrangementPanel::FollowCurrentCell(CTavrelView* pView)
{
    m_pFollowed = pView;
    m_pRestTimer = new QTimer(this);
    m_pRestTimer->setSingleShot(true);
    m_pRestTimer->setInterval(kPointerRestMs);
    connect(m_pRestTimer, &QTimer::timeout, this, [this] { ShowArrangement(m_nPendingIndex); });
    connect(pView, &CTavrelView::currentCellChanged, this,
            [this](int nIndex) { OnCurrentCellChanged(nIndex, m_pFollowed->underMouse()); });
    pView->installEventFilter(this);
    ShowArrangement(pView->m_nHighlight);
}

void ArrangementPanel::OnCurrentCellChanged(int nIndex, bool bByPointer)
{
    if (!bByPointer || m_pRestTimer == nullptr)
    {
        if (m_pRestTimer != nullptr)
            m_pRestTimer->stop();
        ShowArrangement(nIndex);
        return;
    }
    m_nPendingIndex = nIndex;
    m_pRestTimer->start();
}

void ArrangementPanel::OnPointerLeftGrid()
{
    if (m_pRestTimer != nullptr)
        m_pRestTimer->stop();
}

bool ArrangementPanel::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pFollowed && pEvent->type() == QEvent::Leave)
        OnPointerLeftGrid();
    if (pEvent->type() == QEvent::Wheel && pWatched != m_pFollowed)
    {
        // A wheel turned over a control on the way elsewhere changes nothing: the event goes on
        // to the table or the panel, which scroll.
        auto* pControl = qobject_cast<QWidget*>(pWatched);
        if (pControl != nullptr && !pControl->hasFocus())
        {
            pEvent->ignore();
            return true;
        }
    }
    return QDockWidget::eventFilter(pWatched, pEvent);
}

void ArrangementPanel::GuardWheel(QWidget* pControl)
{
    pControl->setFocusPolicy(Qt::StrongFocus);
    pControl->installEventFilter(this);
}

void ArrangementPanel::ReturnToGrid()
{
    // What was typed and not confirmed is dropped: the controls show the record again.
    Reshow();
    if (m_pFollowed != nullptr)
        m_pFollowed->setFocus(Qt::ShortcutFocusReason);
}

void ArrangementPanel::FocusFirstControl()
{
    if (!isVisible())
        return;
    if (m_shown.nIndex >= 0 && m_pTempo != nullptr)
        m_pTempo->setFocus(Qt::OtherFocusReason);
    else
        m_pDefFile->setFocus(Qt::OtherFocusReason);
}

void ArrangementPanel::SetDefinitionFileChooser(std::function<QString(QWidget*)> chooser)
{
    m_chooseDefFile = std::move(chooser);
}

QString ArrangementPanel::DefinitionFile() const
{
    return QFile::decodeName(m_naming.DefinitionFile().c_str());
}

int ArrangementPanel::CheckDefinitionFile(const QString& strPath, std::string& strMessage)
{
    if (strPath.isEmpty())
        return 1;
    const std::string strLocal = QFile::encodeName(strPath).toStdString();
    const std::string strCannot =
        LocalArgs(LocalText("ArrangementPanel", "Cannot open %1."), {strLocal}) + "\n";
    std::string strReason;
    if (!IsRegularFileToOpen(strLocal, strReason))
    {
        strMessage = strCannot + strReason;
        return 0;
    }
    std::FILE* pFile = std::fopen(strLocal.c_str(), "r");
    if (pFile == nullptr)
    {
        strMessage = strCannot + std::strerror(errno) + ".";
        return 0;
    }
    const bool bEntry = HoldsDefinitionEntry(pFile);
    std::fclose(pFile);
    if (!bEntry)
    {
        strMessage = strCannot + LocalText("ArrangementPanel",
                                           "It is no instrument definition file: it holds no "
                                           "NAME section with an entry such as \"0, 1 = Grand "
                                           "Piano\".");
        return 0;
    }
    return 1;
}

int ArrangementPanel::SetDefinitionFile(const QString& strPath)
{
    std::string strMessage;
    if (!CheckDefinitionFile(strPath, strMessage))
    {
        ShowMessage(strMessage);
        return 0;
    }
    m_naming.SetDefinitionFile(QFile::encodeName(strPath).toStdString());
    QSettings settings;
    settings.setValue(QLatin1String(shell_settings::kDefinitionFile), strPath);
    m_pDefFile->setText(strPath);
    Reshow();
    Q_EMIT namesChanged();
    return 1;
}

void ArrangementPanel::ChooseDefinitionFile()
{
    const QString strPath = m_chooseDefFile ? m_chooseDefFile(this) : QString();
    if (!strPath.isEmpty())
        SetDefinitionFile(strPath);
}

int ArrangementPanel::RowOfTrack(int nTrack) const
{
    for (int i = 0; i < static_cast<int>(m_shown.tracks.size()); ++i)
        if (m_shown.tracks[static_cast<std::size_t>(i)].nTrack == nTrack)
            return i;
    return -1;
}

void ArrangementPanel::ShowArrangement(int nIndex)
{
    ArrangementValues values;
    if (m_pDocument == nullptr || !LoadArrangementValues(*m_pDocument, nIndex, m_naming, values))
    {
        m_shown = ArrangementValues();
        m_pPages->setCurrentIndex(kNoArrangementPage);
        return;
    }
    CompleteArrangementPage();
    m_shown = values;
    m_bFilling = true;
    m_pIndex->setText(QString::number(m_shown.nIndex));
    m_pName->setText(m_shown.strName);
    m_pHead->setText(m_shown.strHead);
    m_pTempo->setRange(kTempoMin, std::max(kTempoMax, m_shown.nTempo));
    m_pTempo->setValue(m_shown.nTempo);
    constexpr std::size_t kVariations = tavrel::format::kVariationCount;
    for (std::size_t v = 0; v < kVariations; ++v)
        m_apDrum[v]->setText(DrumMapText(m_shown.anDrumMaps[v]));
    m_apDrum[kVariations]->setText(DesignationText(m_shown.nKick));
    m_apDrum[kVariations + 1]->setText(DesignationText(m_shown.nSnare));
    FillTrackTable();
    m_bFilling = false;
    m_pPages->setCurrentIndex(kArrangementPage);
}

void ArrangementPanel::FillTrackTable()
{
    std::vector<int> anTracks;
    for (const TrackValues& track : m_shown.tracks)
        anTracks.push_back(track.nTrack);
    if (anTracks == m_anTableTracks)
    {
        // The same tracks: the controls stay, and with them the keyboard focus.
        for (int nRow = 0; nRow < static_cast<int>(anTracks.size()); ++nRow)
            UpdateTrackRow(nRow);
        return;
    }
    m_anTableTracks = anTracks;
    m_pTracks->setRowCount(static_cast<int>(anTracks.size()));
    QWidget* pPrevious = m_pTracks;
    for (int nRow = 0; nRow < static_cast<int>(anTracks.size()); ++nRow)
    {
        BuildTrackRow(nRow);
        UpdateTrackRow(nRow);
        // The controls follow the table in the tab order, row by row; after the last one Tab
        // goes on to what follows the table.
        for (const int nColumn : {kProgramColumn, kPairCColumn, kPairDColumn})
        {
            QWidget* pControl = m_pTracks->cellWidget(nRow, nColumn);
            QWidget::setTabOrder(pPrevious, pControl);
            pPrevious = pControl;
        }
    }
}

void ArrangementPanel::BuildTrackRow(int nRow)
{
    const int nTrack = m_anTableTracks[static_cast<std::size_t>(nRow)];
    auto* pProgram = new QPushButton(m_pTracks);
    pProgram->setFlat(true);
    pProgram->setStyleSheet(QStringLiteral("text-align: left; padding: 0 4px;"));
    connect(pProgram, &QPushButton::clicked, this, [this, nTrack] { ChooseTrackProgram(nTrack); });
    m_pTracks->setCellWidget(nRow, kProgramColumn, pProgram);
    QSpinBox* pC = PairBox(0, m_pTracks);
    QSpinBox* pD = PairBox(0, m_pTracks);
    GuardWheel(pC);
    GuardWheel(pD);
    m_pTracks->setCellWidget(nRow, kPairCColumn, pC);
    m_pTracks->setCellWidget(nRow, kPairDColumn, pD);
    // One value confirmed is one edit: Enter, or leaving the box.
    const auto PairConfirmed = [this, nTrack, pC, pD] {
        const int nRowNow = RowOfTrack(nTrack);
        if (m_bFilling || nRowNow < 0)
            return;
        const TrackValues& shown = m_shown.tracks[static_cast<std::size_t>(nRowNow)];
        if (pC->value() != shown.nPairC || pD->value() != shown.nPairD)
            EditTrackPair(nTrack, pC->value(), pD->value());
    };
    connect(pC, &QSpinBox::editingFinished, this, PairConfirmed);
    connect(pD, &QSpinBox::editingFinished, this, PairConfirmed);
}

void ArrangementPanel::UpdateTrackRow(int nRow)
{
    const TrackValues& track = m_shown.tracks[static_cast<std::size_t>(nRow)];
    m_pTracks->setItem(nRow, kTrackColumn, ValueItem(track.strTrack));
    if (auto* pProgram = qobject_cast<QPushButton*>(m_pTracks->cellWidget(nRow, kProgramColumn)))
    {
        pProgram->setText(track.strProgram);
        pProgram->setToolTip(
            QCoreApplication::translate("ArrangementPanel", "Choose the sound of %1")
                .arg(track.strTrack));
        pProgram->setAccessibleName(
            QCoreApplication::translate("ArrangementPanel", "Sound of %1: %2")
                .arg(track.strTrack, track.strProgram));
    }
    m_pTracks->setItem(nRow, kProgramColumn, UnderControlItem(track.strProgram));
    const std::pair<int, int> aPair[] = {{kPairCColumn, track.nPairC},
                                         {kPairDColumn, track.nPairD}};
    for (const auto& [nColumn, nValue] : aPair)
    {
        if (auto* pBox = qobject_cast<QSpinBox*>(m_pTracks->cellWidget(nRow, nColumn)))
        {
            // A stored nibble beyond 10 is shown as it is; only 0 to 10 can be stored.
            pBox->setRange(kPairValueMin, std::max(kPairValueMax, nValue));
            pBox->setValue(nValue);
            const QString strLetter =
                nColumn == kPairCColumn ? QStringLiteral("C") : QStringLiteral("D");
            pBox->setAccessibleName(QCoreApplication::translate("ArrangementPanel", "Pair %1 of %2")
                                        .arg(strLetter, track.strTrack));
            pBox->setToolTip(QCoreApplication::translate("ArrangementPanel",
                                                         kColumnHeadings[nColumn].pszToolTip));
        }
        m_pTracks->setItem(nRow, nColumn, UnderControlItem(PairValueText(nValue)));
    }
    m_pTracks->setItem(nRow, kByte2Column, ValueItem(QString::number(track.nByte2)));
    m_pTracks->setItem(nRow, kByte3Column, ValueItem(QString::number(track.nByte3)));
    m_pTracks->setItem(nRow, kSignedByteColumn, ValueItem(QString::number(track.nSignedByte)));
    m_pTracks->setItem(nRow, kFlagColumn, ValueItem(QString::number(track.nFlag)));
}

void ArrangementPanel::Reshow()
{
    ShowArrangement(m_shown.nIndex);
}

void ArrangementPanel::OnUpdate(DocumentView*)
{
    Reshow();
}

int ArrangementPanel::Store(const RecordContent& abNew, const QString& strWhat,
                            const QString& strJoin)
{
    if (abNew.empty() || m_pHistory == nullptr || m_shown.nIndex < 0)
    {
        Reshow();
        return 0;
    }
    // Storing shows the record again, which replaces m_shown. strWhat names the value in
    // lower case ("tempo"); the arrangement keeps its name as stored.
    RecordEdit edit{m_shown.nIndex, m_shown.abRecord, abNew};
    const QString strName =
        m_shown.strName.trimmed().isEmpty()
            ? QCoreApplication::translate("ArrangementPanel", "arrangement %1").arg(m_shown.nIndex)
            : m_shown.strName;
    QString strStep = strWhat;
    if (!strStep.isEmpty())
        strStep[0] = strStep[0].toUpper();
    const EditText text{
        QCoreApplication::translate("ArrangementPanel", "%1 %2 %3").arg(strStep, strJoin, strName),
        QCoreApplication::translate("ArrangementPanel", "change the %1 %2 %3")
            .arg(strWhat, strJoin, strName)};
    const int bStored = m_pHistory->Store(text, {std::move(edit)});
    Reshow();
    return bStored;
}

int ArrangementPanel::EditTempo(int nTempo)
{
    return Store(WithTempo(m_shown.abRecord, nTempo),
                 QCoreApplication::translate("ArrangementPanel", "tempo"));
}

int ArrangementPanel::EditHeadSound(int nBank, int nNumber)
{
    return Store(WithHeadSound(m_shown.abRecord, nBank, nNumber),
                 QCoreApplication::translate("ArrangementPanel", "head sound"));
}

int ArrangementPanel::EditTrackProgram(int nTrack, int nBank, int nNumber)
{
    const int nRow = RowOfTrack(nTrack);
    const QString strTrack =
        nRow >= 0 ? m_shown.tracks[static_cast<std::size_t>(nRow)].strTrack : QString();
    return Store(WithTrackProgram(m_shown.abRecord, nTrack, nBank, nNumber),
                 QCoreApplication::translate("ArrangementPanel", "sound of %1").arg(strTrack),
                 QCoreApplication::translate("ArrangementPanel", "in"));
}

int ArrangementPanel::EditTrackPair(int nTrack, int nC, int nD)
{
    const int nRow = RowOfTrack(nTrack);
    const QString strTrack =
        nRow >= 0 ? m_shown.tracks[static_cast<std::size_t>(nRow)].strTrack : QString();
    return Store(WithTrackPair(m_shown.abRecord, nTrack, nC, nD),
                 QCoreApplication::translate("ArrangementPanel", "pair code of %1").arg(strTrack),
                 QCoreApplication::translate("ArrangementPanel", "in"));
}

void ArrangementPanel::ChooseHeadSound()
{
    if (m_shown.nIndex < 0)
        return;
    SoundListDialog dialog(m_naming.Catalogue(m_shown.nLayout, SoundField::kHead),
                           QCoreApplication::translate("ArrangementPanel", "Head Sound"),
                           m_shown.nHeadBank, m_shown.nHeadNumber, this);
    if (dialog.exec() == QDialog::Accepted && dialog.ChosenSound() != nullptr)
        EditHeadSound(dialog.ChosenSound()->nBank, dialog.ChosenSound()->nNumber);
}

void ArrangementPanel::ChooseTrackProgram(int nTrack)
{
    const int nRow = RowOfTrack(nTrack);
    if (m_shown.nIndex < 0 || nRow < 0)
        return;
    const TrackValues track = m_shown.tracks[static_cast<std::size_t>(nRow)];
    SoundListDialog dialog(
        m_naming.Catalogue(m_shown.nLayout, SoundField::kProgram),
        QCoreApplication::translate("ArrangementPanel", "Sound of %1").arg(track.strTrack),
        track.program.nBank, track.program.nNumber, this);
    if (dialog.exec() == QDialog::Accepted && dialog.ChosenSound() != nullptr)
        EditTrackProgram(nTrack, dialog.ChosenSound()->nBank, dialog.ChosenSound()->nNumber);
}
