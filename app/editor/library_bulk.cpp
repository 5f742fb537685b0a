// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/library_bulk.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "app/editor/arrangement_values.h"
#include "app/editor/bank_history.h"
#include "app/editor/local_path.h"
#include "app/editor/tavrel_doc.h"
#include "model/arrangement_record.h"
#include "model/bank_writer.h"
#include "words/latin1.h"
#include "words/record_values.h"

#include <algorithm>
#include <memory>

namespace
{

// Applies one bulk edit to many records, bank by bank. PlanBank first reads the listed records of
// a bank, checks their names and works out the new bytes in memory; WriteBank then hands the
// changed ones to the bank's history in a single Store. A refusal while planning thus ends that
// bank before anything is stored, and WriteBulkEdit goes on with the next. ApplyBulkEdit does the
// work for one record and touches no document. Names are Latin-1 bytes in a record and become
// QString for messages, step texts and comparison.
QString NameShown(const std::string& strLatin1)
{
    return QString::fromLatin1(strLatin1.data(), static_cast<qsizetype>(strLatin1.size()));
}

// Renames the record object in memory. EditName decides the new name and whether it fits the field
// width of this layout; the record is changed only after that test. Both refusals call the record
// by its old name, which is why that is read first.
int ApplyName(CArrangementRecord& record, int nLayout, const tavrel::words::NameEdit& name,
              bool& bCut, QString& strWhy)
{
    const std::string strOld = tavrel::words::ReadRecordName(record);
    const int nWidth = tavrel::format::NameWidth(nLayout);
    const tavrel::words::NameEditResult result = tavrel::words::EditName(strOld, name, nWidth);
    if (!result.bFits)
    {
        strWhy =
            QCoreApplication::translate(
                "Library", "the new name of %1, \"%2\", is %3 characters long; the field holds %4")
                .arg(NameShown(strOld), NameShown(result.strName))
                .arg(result.nFullLength)
                .arg(nWidth);
        return 0;
    }
    bCut = result.bCut;
    if (!record.SetName(result.strName.c_str()))
    {
        strWhy = QCoreApplication::translate("Library", "the name of %1 cannot be changed")
                     .arg(NameShown(strOld));
        return 0;
    }
    return 1;
}

// Sets just the fields whose value is not 0. The first refusal ends it with earlier fields already
// set on the record object, which does no harm because ApplyBulkEdit then drops that object
// without copying its bytes out.
int ApplyValues(CArrangementRecord& record, const LibraryBulkEdit& edit, QString& strWhy)
{
    // When the edit also renames, ApplyName has run by now, so the messages below show the new
    // name.
    const QString strName = NameShown(tavrel::words::ReadRecordName(record));
    if (edit.nTempo != 0 && !record.SetTempo(edit.nTempo))
    {
        strWhy = QCoreApplication::translate("Library", "%1 takes no tempo of %2")
                     .arg(strName)
                     .arg(edit.nTempo);
        return 0;
    }
    for (int nVariation = 1; nVariation <= tavrel::format::kVariationCount; ++nVariation)
    {
        // Variations count from 1 and the array from 0: variation 1 takes drumMaps[0].
        const int nMap = edit.drumMaps[static_cast<std::size_t>(nVariation - 1)];
        if (nMap != 0 && !record.SetDrumMap(nVariation, nMap))
        {
            strWhy =
                QCoreApplication::translate("Library", "%1 takes no drum map %2 for variation %3")
                    .arg(strName, DrumMapText(nMap))
                    .arg(nVariation);
            return 0;
        }
    }
    // A refused kick ends the test before the snare is tried; the message covers both.
    if ((edit.nKick != 0 && !record.SetKickDesignation(edit.nKick)) ||
        (edit.nSnare != 0 && !record.SetSnareDesignation(edit.nSnare)))
    {
        strWhy =
            QCoreApplication::translate("Library", "%1 takes no such kick or snare designation")
                .arg(strName);
        return 0;
    }
    return 1;
}

} // namespace

bool LibraryBulkEdit::IsEmpty() const
{
    return name.IsEmpty() && nTempo == 0 && nKick == 0 && nSnare == 0 &&
           std::all_of(drumMaps.begin(), drumMaps.end(), [](int nMap) { return nMap == 0; });
}

// Works on a record object built from the bytes, so abRecord stays as it was, and abNew is
// assigned only once every field has been accepted.
int ApplyBulkEdit(const std::vector<unsigned char>& abRecord, const LibraryBulkEdit& edit,
                  std::vector<unsigned char>& abNew, bool& bCut, QString& strWhy)
{
    bCut = false;
    const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(abRecord);
    if (!pRecord)
    {
        strWhy = QCoreApplication::translate("Library", "a record of neither layout");
        return 0;
    }
    // The record's length in bytes is also the number of its layout, 131 or 164, and NameWidth
    // takes it in that sense.
    const int nLayout = static_cast<int>(abRecord.size());
    if (edit.IsRename() && !ApplyName(*pRecord, nLayout, edit.name, bCut, strWhy))
        return 0;
    if (!ApplyValues(*pRecord, edit, strWhy))
        return 0;
    abNew = BytesOfRecord(*pRecord);
    return 1;
}

QString BulkStepText(const LibraryBulkEdit& edit, const std::vector<QString>& names)
{
    // The list is not empty when WriteBank calls this, because it returns earlier when there are
    // no edits and each edit comes with a name.
    const QString strWhat =
        names.size() == 1
            ? names.front()
            : QCoreApplication::translate("Library", "%1 arrangements").arg(names.size());
    return edit.IsRename() ? QCoreApplication::translate("Library", "Rename of %1").arg(strWhat)
                           : QCoreApplication::translate("Library", "Set of %1").arg(strWhat);
}

namespace
{

// The edits of one bank, from its records as they are on disk. 0: strWhy says why nothing is
// to be written.
int PlanBank(CTavrelDoc& bank, const std::vector<LibraryPlace>& places, const LibraryBulkEdit& edit,
             std::vector<RecordEdit>& edits, std::vector<QString>& names, int& nCut,
             QString& strWhy)
{
    for (const LibraryPlace& place : places)
    {
        const int nIndex = place.nIndex;
        RecordEdit recordEdit;
        recordEdit.nIndex = nIndex;
        WriteReport report;
        // The index is tested before the read. An index out of range leaves the report without a
        // message and gets the text made below, while a failed read brings its own.
        if (nIndex < 0 || nIndex >= bank.RecordCount() ||
            !bank.ReadRecordBytes(nIndex, recordEdit.abBefore, report))
        {
            strWhy = report.strMessage.empty()
                         ? QCoreApplication::translate("Library", "the bank has no arrangement %1")
                               .arg(nIndex)
                         : QString::fromLocal8Bit(report.strMessage.c_str());
            return 0;
        }
        const QString strStored = QString::fromLatin1(bank.GetRecordName(nIndex).c_str());
        // Both sides are trimmed, so a stored "Swing Jazz" followed by spaces still matches "Swing
        // Jazz". Only a null name skips the check; an empty one is compared like any other.
        if (!place.strName.isNull() && strStored.trimmed() != place.strName.trimmed())
        {
            strWhy =
                QCoreApplication::translate(
                    "Library", "arrangement %1 is now \"%2\", not \"%3\"; Rescan reads it again")
                    .arg(nIndex)
                    .arg(strStored.trimmed(), place.strName.trimmed());
            return 0;
        }
        bool bCut = false;
        if (!ApplyBulkEdit(recordEdit.abBefore, edit, recordEdit.abAfter, bCut, strWhy))
            return 0;
        nCut += bCut ? 1 : 0;
        // Added whether or not the bytes change, so the step text counts the records asked for:
        // with 12 places of which 9 change, it reads "Set of 12 arrangements" while nChanged
        // becomes 9.
        names.push_back(strStored);
        if (recordEdit.abAfter != recordEdit.abBefore)
            edits.push_back(std::move(recordEdit));
    }
    return 1;
}

LibraryBankResult WriteBank(CTavrelDoc& bank, BankEditHistory& history, const QString& strBank,
                            const std::vector<LibraryPlace>& places, const LibraryBulkEdit& edit)
{
    LibraryBankResult result;
    result.strBank = strBank;
    std::vector<RecordEdit> edits;
    std::vector<QString> names;
    if (!PlanBank(bank, places, edit, edits, names, result.nCut, result.strWhy))
        return result;
    // Nothing to change is not a failure: strWhy stays empty and bWritten false, which is how a
    // caller tells this from a refusal.
    if (edits.empty())
        return result;
    const QString strStep = BulkStepText(edit, names);
    // Counted here because the edits are moved into Store below and must not be read after that.
    const int nEdits = static_cast<int>(edits.size());
    if (!history.Store(EditText{strStep, strStep.toLower()}, std::move(edits)))
    {
        result.strWhy = QCoreApplication::translate("Library", "not written");
        return result;
    }
    result.bWritten = true;
    result.nChanged = nEdits;
    return result;
}

} // namespace

std::vector<LibraryBankResult>
WriteBulkEdit(CTavrelDoc& document, BankEditHistory* pHistory,
              const std::map<QString, std::vector<LibraryPlace>>& places,
              const LibraryBulkEdit& edit)
{
    std::vector<LibraryBankResult> results;
    for (const auto& [strBank, bankPlaces] : places)
    {
        const std::string strLocal = PathToLocal(strBank).toStdString();
        if (document.IsOpenBank(strLocal))
        {
            BankEditHistory fallback(&document);
            results.push_back(WriteBank(document, pHistory != nullptr ? *pHistory : fallback,
                                        strBank, bankPlaces, edit));
            continue;
        }
        CTavrelDoc other;
        // The open can succeed and still leave no arrangement file, so both are tested. The
        // failure becomes this bank's result and the loop goes on.
        if (!other.OnOpenDocument(strLocal.c_str()) || other.m_pArrangementFile == nullptr)
        {
            LibraryBankResult result;
            result.strBank = strBank;
            result.strWhy = QCoreApplication::translate("Library", "the bank does not open");
            results.push_back(result);
            continue;
        }
        // Declared after the document it points to, so that it is destroyed before it.
        BankEditHistory history(&other);
        results.push_back(WriteBank(other, history, strBank, bankPlaces, edit));
    }
    return results;
}
