// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/library_model.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeData>

#include <algorithm>
#include <set>

#include "app/editor/arrangement_clipboard.h"

namespace
{

QString HeadText(const LibraryRow& row)
{
    if (row.strHeadRef.isEmpty())
        return QString();
    return row.strHeadName.isEmpty() ? row.strHeadRef
                                     : row.strHeadRef + QLatin1Char(' ') + row.strHeadName;
}

} // namespace

LibraryModel::LibraryModel(QObject* pParent) : QAbstractTableModel(pParent) {}

void LibraryModel::SetRows(std::vector<LibraryRow> rows)
{
    for (LibraryRow& row : rows)
    {
        row.strShownBank = QFileInfo(row.strBank).fileName();
        row.strShownHead = HeadText(row);
        row.strShownSounds = SoundsText(row);
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int LibraryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int LibraryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QString LibraryModel::SoundsText(const LibraryRow& row)
{
    QStringList sounds;
    for (const LibraryTrack& track : row.tracks)
    {
        if (track.strRef.isEmpty())
            continue;
        sounds << (track.strName.isEmpty() ? track.strRef
                                           : track.strRef + QLatin1Char(' ') + track.strName);
    }
    return sounds.join(QLatin1String(", "));
}

QVariant LibraryModel::data(const QModelIndex& index, int nRole) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const LibraryRow& row = Row(index.row());
    const int nColumn = index.column();
    if (nRole == Qt::DisplayRole || nRole == Qt::AccessibleTextRole || nRole == kSortRole)
    {
        switch (nColumn)
        {
        case kBank:
            return row.strShownBank;
        case kNumber:
            return row.nIndex;
        case kName:
            return row.strName;
        case kHead:
            return row.strShownHead;
        case kTempo:
            return row.nTempo;
        case kSounds:
            return row.strShownSounds;
        default:
            return {};
        }
    }
    if (nRole == Qt::ToolTipRole)
    {
        if (nColumn == kBank)
            return row.strBank;
        if (nColumn == kSounds)
            return row.strShownSounds;
        return {};
    }
    if (nRole == Qt::TextAlignmentRole && (nColumn == kNumber || nColumn == kTempo))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant LibraryModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const
{
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return QAbstractTableModel::headerData(nSection, orientation, nRole);
    switch (nSection)
    {
    case kBank:
        return QCoreApplication::translate("Library", "Bank");
    case kNumber:
        return QCoreApplication::translate("Library", "No.");
    case kName:
        return QCoreApplication::translate("Library", "Name");
    case kHead:
        return QCoreApplication::translate("Library", "Head Sound");
    case kTempo:
        return QCoreApplication::translate("Library", "Tempo");
    case kSounds:
        return QCoreApplication::translate("Library", "Sounds");
    default:
        return {};
    }
}

Qt::ItemFlags LibraryModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList LibraryModel::mimeTypes() const
{
    return {QLatin1String(kArrangementMimeType)};
}

QMimeData* LibraryModel::mimeData(const QModelIndexList& indexes) const
{
    if (!m_makeMime)
        return nullptr;
    std::set<int> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid())
            rows.insert(index.row());
    return m_makeMime(std::vector<int>(rows.begin(), rows.end()));
}

Qt::DropActions LibraryModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

namespace
{

bool SoundMatches(const QString& strRef, const QString& strName, const QString& strSound)
{
    if (strRef.isEmpty())
        return false;
    return strRef.compare(strSound, Qt::CaseInsensitive) == 0 ||
           strName.contains(strSound, Qt::CaseInsensitive);
}

} // namespace

bool LibraryRowMatches(const LibraryRow& row, const LibraryFilterRule& rule)
{
    if (rule.nLayout != 0 && row.nLayout != rule.nLayout)
        return false;
    if (rule.nTempoMin > 0 && row.nTempo < rule.nTempoMin)
        return false;
    if (rule.nTempoMax > 0 && row.nTempo > rule.nTempoMax)
        return false;
    const QString& strText = rule.strText;
    if (!strText.isEmpty() && !row.strName.contains(strText, Qt::CaseInsensitive))
        return false;
    const QString& strSound = rule.strSound;
    if (strSound.isEmpty())
        return true;
    if (SoundMatches(row.strHeadRef, row.strHeadName, strSound))
        return true;
    if (rule.bHeadOnly)
        return false;
    return std::any_of(row.tracks.begin(), row.tracks.end(),
                       [&strSound](const LibraryTrack& track) {
                           return SoundMatches(track.strRef, track.strName, strSound);
                       });
}

LibraryFilter::LibraryFilter(QObject* pParent) : QSortFilterProxyModel(pParent)
{
    setSortRole(LibraryModel::kSortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void LibraryFilter::SetRule(const LibraryFilterRule& rule)
{
    m_rule = rule;
    m_rule.strText = m_rule.strText.trimmed();
    m_rule.strSound = m_rule.strSound.trimmed();
    // One new layout rather than a removal for every run of rows the rule drops: a view of a
    // large collection then lays its rows out once.
    invalidate();
}

bool LibraryFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const auto* pModel = qobject_cast<const LibraryModel*>(sourceModel());
    if (pModel == nullptr)
        return QSortFilterProxyModel::lessThan(left, right);
    const LibraryRow& first = pModel->Row(left.row());
    const LibraryRow& second = pModel->Row(right.row());
    const auto byText = [](const QString& strFirst, const QString& strSecond) {
        return strFirst.compare(strSecond, Qt::CaseInsensitive);
    };
    int nOrder = 0;
    switch (left.column())
    {
    case LibraryModel::kBank:
        nOrder = byText(first.strShownBank, second.strShownBank);
        if (nOrder == 0)
            nOrder = byText(first.strBank, second.strBank);
        if (nOrder == 0)
            nOrder = first.nIndex - second.nIndex;
        break;
    case LibraryModel::kNumber:
        nOrder = first.nIndex - second.nIndex;
        break;
    case LibraryModel::kName:
        nOrder = byText(first.strName, second.strName);
        break;
    case LibraryModel::kHead:
        nOrder = byText(first.strShownHead, second.strShownHead);
        break;
    case LibraryModel::kTempo:
        nOrder = first.nTempo - second.nTempo;
        break;
    case LibraryModel::kSounds:
        nOrder = byText(first.strShownSounds, second.strShownSounds);
        break;
    default:
        break;
    }
    return nOrder != 0 ? nOrder < 0 : left.row() < right.row();
}

bool LibraryFilter::filterAcceptsRow(int nSourceRow, const QModelIndex& sourceParent) const
{
    const auto* pModel = qobject_cast<const LibraryModel*>(sourceModel());
    if (pModel == nullptr || sourceParent.isValid() || nSourceRow < 0 ||
        nSourceRow >= pModel->rowCount())
        return false;
    return LibraryRowMatches(pModel->Row(nSourceRow), m_rule);
}
