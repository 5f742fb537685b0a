// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/arrangement_panel.h"

#include "app/editor/bank_history.h"
#include "app/editor/shell_settings.h"
#include "app/editor/sound_list.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "res/dialog_templates.h"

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
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <initializer_list>

namespace
{

constexpr int kTempoMin = 30;
constexpr int kTempoMax = 240;
constexpr int kPairValueMax = 10;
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
                texts << QString::fromLatin1(control.pszText);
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

QSpinBox* PairBox(int nValue, QWidget* pParent)
{
    auto* pBox = new QSpinBox(pParent);
    // A stored nibble beyond 10 is shown as it is; only 0 to 10 can be stored.
    pBox->setRange(0, std::max(kPairValueMax, nValue));
    pBox->setValue(nValue);
    pBox->setKeyboardTracking(false);
    pBox->setFrame(false);
    // The arrow keys and the wheel step the value; the table has no room for buttons.
    pBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    pBox->setAlignment(Qt::AlignRight);
    return pBox;
}

QString DefaultChooser(QWidget* pParent)
{
    return QFileDialog::getOpenFileName(
        pParent, QStringLiteral("Instrument definition file"), QString(),
        QStringLiteral("Instrument definitions (*.def *.txt *.ins);;All files (*)"));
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
        QStringLiteral("Point at an arrangement, or move to it with the arrow keys."), m_pPages);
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
        QSettings settings;
        m_naming.SetDefinitionFile(
            QFile::encodeName(
                settings.value(QLatin1String(shell_settings::kDefinitionFile)).toString())
                .toStdString());
    }
    m_pDefFile->setText(DefinitionFile());
    if (m_pDocument != nullptr)
        m_pDocument->AddView(this);
    ShowArrangement(-1);
}

ArrangementPanel::~ArrangementPanel()
{
    if (m_pDocument != nullptr)
        m_pDocument->RemoveView(this);
}

QWidget* ArrangementPanel::BuildDefinitionFileRow()
{
    auto* pRow = new QWidget(this);
    auto* pLayout = new QHBoxLayout(pRow);
    pLayout->setContentsMargins(0, 0, 0, 0);
    auto* pLabel = new QLabel(QStringLiteral("&Definition file:"), pRow);
    m_pDefFile = new QLineEdit(pRow);
    m_pDefFile->setReadOnly(true);
    m_pDefFile->setPlaceholderText(QStringLiteral("none: built-in names"));
    pLabel->setBuddy(m_pDefFile);
    auto* pChoose = new QPushButton(QStringLiteral("Choose..."), pRow);
    auto* pClear = new QPushButton(QStringLiteral("None"), pRow);
    m_pClearDefFile = pClear;
    pChoose->setToolTip(QStringLiteral("Name the sounds from an instrument definition file"));
    pClear->setToolTip(QStringLiteral("Use the built-in sound names only"));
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
    m_pHead->setToolTip(QStringLiteral("Choose the head sound from the list of sounds"));
    m_pTempo = new QSpinBox(pPage);
    m_pTempo->setRange(kTempoMin, kTempoMax);
    m_pTempo->setKeyboardTracking(false);
    pForm->addRow(QStringLiteral("Index:"), m_pIndex);
    pForm->addRow(QStringLiteral("Name:"), m_pName);
    pForm->addRow(QStringLiteral("Head &sound:"), m_pHead);
    pForm->addRow(QStringLiteral("&Tempo:"), m_pTempo);
    const QStringList drumLabels = DrumLabels();
    for (int i = 0; i < kDrumRows; ++i)
    {
        m_apDrum[static_cast<std::size_t>(i)] = new QLabel(pPage);
        pForm->addRow(drumLabels[i], m_apDrum[static_cast<std::size_t>(i)]);
    }
    pLayout->addLayout(pForm);

    m_pTracks = new QTableWidget(0, kTrackColumnCount, pPage);
    m_pTracks->setHorizontalHeaderLabels({QStringLiteral("Track"), QStringLiteral("Program"),
                                          QStringLiteral("C"), QStringLiteral("D"),
                                          QStringLiteral("Byte 2"), QStringLiteral("Byte 3"),
                                          QStringLiteral("Signed"), QStringLiteral("Flag")});
    m_pTracks->setAccessibleName(QStringLiteral("Tracks"));
    m_pTracks->verticalHeader()->hide();
    m_pTracks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTracks->setSelectionMode(QAbstractItemView::NoSelection);
    m_pTracks->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pTracks->horizontalHeader()->setSectionResizeMode(kProgramColumn, QHeaderView::Stretch);
    pLayout->addWidget(m_pTracks, 1);

    connect(m_pHead, &QPushButton::clicked, this, [this] { ChooseHeadSound(); });
    connect(m_pTempo, &QSpinBox::valueChanged, this, [this](int nTempo) {
        if (!m_bFilling)
            EditTempo(nTempo);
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
    return QDockWidget::eventFilter(pWatched, pEvent);
}

void ArrangementPanel::SetDefinitionFileChooser(std::function<QString(QWidget*)> chooser)
{
    m_chooseDefFile = std::move(chooser);
}

QString ArrangementPanel::DefinitionFile() const
{
    return QFile::decodeName(m_naming.DefinitionFile().c_str());
}

void ArrangementPanel::SetDefinitionFile(const QString& strPath)
{
    m_naming.SetDefinitionFile(QFile::encodeName(strPath).toStdString());
    QSettings settings;
    settings.setValue(QLatin1String(shell_settings::kDefinitionFile), strPath);
    m_pDefFile->setText(strPath);
    Reshow();
    Q_EMIT namesChanged();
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
    m_pTracks->setRowCount(static_cast<int>(m_shown.tracks.size()));
    for (int nRow = 0; nRow < static_cast<int>(m_shown.tracks.size()); ++nRow)
    {
        const TrackValues& track = m_shown.tracks[static_cast<std::size_t>(nRow)];
        const int nTrack = track.nTrack;
        m_pTracks->setItem(nRow, kTrackColumn, ValueItem(track.strName));
        auto* pProgram = new QPushButton(track.strProgram, m_pTracks);
        pProgram->setFlat(true);
        pProgram->setStyleSheet(QStringLiteral("text-align: left; padding: 0 4px;"));
        pProgram->setToolTip(QStringLiteral("Choose the sound of %1").arg(track.strName));
        pProgram->setAccessibleName(
            QStringLiteral("Sound of %1: %2").arg(track.strName, track.strProgram));
        connect(pProgram, &QPushButton::clicked, this,
                [this, nTrack] { ChooseTrackProgram(nTrack); });
        m_pTracks->setCellWidget(nRow, kProgramColumn, pProgram);
        QSpinBox* pC = PairBox(track.nPairC, m_pTracks);
        QSpinBox* pD = PairBox(track.nPairD, m_pTracks);
        pC->setAccessibleName(QStringLiteral("C of %1").arg(track.strName));
        pD->setAccessibleName(QStringLiteral("D of %1").arg(track.strName));
        m_pTracks->setCellWidget(nRow, kPairCColumn, pC);
        m_pTracks->setCellWidget(nRow, kPairDColumn, pD);
        const auto PairChanged = [this, nTrack, pC, pD] {
            if (!m_bFilling)
                EditTrackPair(nTrack, pC->value(), pD->value());
        };
        connect(pC, &QSpinBox::valueChanged, this, PairChanged);
        connect(pD, &QSpinBox::valueChanged, this, PairChanged);
        m_pTracks->setItem(nRow, kByte2Column, ValueItem(QString::number(track.nByte2)));
        m_pTracks->setItem(nRow, kByte3Column, ValueItem(QString::number(track.nByte3)));
        m_pTracks->setItem(nRow, kSignedByteColumn, ValueItem(QString::number(track.nSignedByte)));
        m_pTracks->setItem(nRow, kFlagColumn, ValueItem(QString::number(track.nFlag)));
    }
}

void ArrangementPanel::Reshow()
{
    ShowArrangement(m_shown.nIndex);
}

void ArrangementPanel::OnUpdate(DocumentView*)
{
    Reshow();
}

int ArrangementPanel::Store(const RecordContent& abNew, const QString& strText)
{
    if (abNew.empty() || m_pHistory == nullptr || m_shown.nIndex < 0)
    {
        Reshow();
        return 0;
    }
    // Storing shows the record again, which replaces m_shown.
    RecordEdit edit{m_shown.nIndex, m_shown.abRecord, abNew};
    const QString strStep = QStringLiteral("%1 of %2").arg(strText, m_shown.strName);
    const int bStored = m_pHistory->Store(strStep, {std::move(edit)});
    Reshow();
    return bStored;
}

int ArrangementPanel::EditTempo(int nTempo)
{
    return Store(WithTempo(m_shown.abRecord, nTempo), QStringLiteral("Tempo"));
}

int ArrangementPanel::EditHeadSound(int nBank, int nNumber)
{
    return Store(WithHeadSound(m_shown.abRecord, nBank, nNumber), QStringLiteral("Head Sound"));
}

int ArrangementPanel::EditTrackProgram(int nTrack, int nBank, int nNumber)
{
    const int nRow = RowOfTrack(nTrack);
    const QString strTrack =
        nRow >= 0 ? m_shown.tracks[static_cast<std::size_t>(nRow)].strName : QString();
    return Store(WithTrackProgram(m_shown.abRecord, nTrack, nBank, nNumber),
                 QStringLiteral("Sound of %1").arg(strTrack));
}

int ArrangementPanel::EditTrackPair(int nTrack, int nC, int nD)
{
    const int nRow = RowOfTrack(nTrack);
    const QString strTrack =
        nRow >= 0 ? m_shown.tracks[static_cast<std::size_t>(nRow)].strName : QString();
    return Store(WithTrackPair(m_shown.abRecord, nTrack, nC, nD),
                 QStringLiteral("Pair Code of %1").arg(strTrack));
}

void ArrangementPanel::ChooseHeadSound()
{
    if (m_shown.nIndex < 0)
        return;
    SoundListDialog dialog(m_naming.Catalogue(m_shown.nLayout, SoundField::kHead),
                           QStringLiteral("Head Sound"), m_shown.nHeadBank, m_shown.nHeadNumber,
                           this);
    if (dialog.exec() == QDialog::Accepted && dialog.ChosenSound() != nullptr)
        EditHeadSound(dialog.ChosenSound()->nBank, dialog.ChosenSound()->nNumber);
}

void ArrangementPanel::ChooseTrackProgram(int nTrack)
{
    const int nRow = RowOfTrack(nTrack);
    if (m_shown.nIndex < 0 || nRow < 0)
        return;
    const TrackValues track = m_shown.tracks[static_cast<std::size_t>(nRow)];
    SoundListDialog dialog(m_naming.Catalogue(m_shown.nLayout, SoundField::kProgram),
                           QStringLiteral("Sound of %1").arg(track.strName), track.nProgramBank,
                           track.nProgramNumber, this);
    if (dialog.exec() == QDialog::Accepted && dialog.ChosenSound() != nullptr)
        EditTrackProgram(nTrack, dialog.ChosenSound()->nBank, dialog.ChosenSound()->nNumber);
}
