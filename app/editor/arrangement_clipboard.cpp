// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/arrangement_clipboard.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include <memory>

#include "model/arrangement_record.h"
#include "words/record_values.h"
#include "words/text_escape.h"

namespace
{

// Turns records copied out of a bank into clipboard data and back, and works out what a paste
// would write. MakeArrangementMimeData puts a clip into three formats, of which
// ReadArrangementMimeData reads back only our own. PlanPaste then checks the clip against the
// target bank and lists the writes without carrying them out. The functions share no state. The
// reader and the planner fill their results only after the last check has passed, so a refusal
// leaves the caller's clip or writes untouched.
constexpr char kJsonMimeType[] = "application/json";

bool IsLayout(int nLayout)
{
    return tavrel::format::LayoutCode(nLayout) != kLayoutNone;
}

// A record object of the layout holding the bytes, or null when they are not one record of it.
std::unique_ptr<CArrangementRecord> RecordFromBytes(const std::vector<unsigned char>& abBytes,
                                                    int nLayout)
{
    // The layout number is also the record size in bytes. The layout is checked as well as the
    // size, since an empty vector would otherwise match a default clip's layout of 0.
    if (!IsLayout(nLayout) || abBytes.size() != static_cast<std::size_t>(nLayout))
        return nullptr;
    return tavrel::words::RecordFromBytes(abBytes);
}

} // namespace

std::string RecordNameOf(const std::vector<unsigned char>& abBytes, int nLayout)
{
    const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(abBytes, nLayout);
    return pRecord ? tavrel::words::ReadRecordName(*pRecord) : std::string();
}

QMimeData* MakeArrangementMimeData(const ArrangementClip& clip)
{
    QJsonArray records;
    QString strNames;
    nlohmann::ordered_json shown = nlohmann::ordered_json::array();
    for (const ArrangementClip::Record& record : clip.records)
    {
        const QByteArray bytes(reinterpret_cast<const char*>(record.abBytes.data()),
                               static_cast<qsizetype>(record.abBytes.size()));
        // Two hex digits stand for each byte, so a 164-byte record becomes 328 characters. This
        // form takes the record before its size is checked; the reader refuses a whole clip when
        // one record does not fit the layout.
        records.append(
            QJsonObject{{"index", record.nIndex}, {"bytes", QString::fromLatin1(bytes.toHex())}});
        const std::unique_ptr<CArrangementRecord> pRecord =
            RecordFromBytes(record.abBytes, clip.nLayout);
        if (!pRecord)
            continue;
        const tavrel::words::RecordValues values =
            tavrel::words::ReadRecordValues(*pRecord, clip.nLayout, {});
        strNames += QString::fromLatin1(values.strName) + QLatin1Char('\n');
        shown.push_back(tavrel::words::RecordJsonAt(clip.strBank, record.nIndex, values));
    }
    // JSON holds Unicode text, so the local 8-bit path is decoded here and encoded again by
    // ReadArrangementMimeData.
    const QJsonObject own{{"layout", clip.nLayout},
                          {"bank", QFile::decodeName(clip.strBank.c_str())},
                          {"records", records}};
    auto* pMime = new QMimeData;
    pMime->setData(QLatin1String(kArrangementMimeType),
                   QJsonDocument(own).toJson(QJsonDocument::Compact));
    pMime->setText(strNames);
    pMime->setData(QLatin1String(kJsonMimeType),
                   QByteArray::fromStdString(tavrel::words::JsonText(shown) + "\n"));
    return pMime;
}

int ReadArrangementMimeData(const QMimeData* pMime, ArrangementClip& clip)
{
    if (pMime == nullptr || !pMime->hasFormat(QLatin1String(kArrangementMimeType)))
        return 0;
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(pMime->data(QLatin1String(kArrangementMimeType)), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return 0;
    const QJsonObject own = document.object();
    // Everything is gathered in a local clip, so a bad record halfway through the list cannot
    // leave the caller with half a clip.
    ArrangementClip read;
    // A missing or non-numeric layout reads as 0, which the layout check below refuses.
    read.nLayout = own.value(QLatin1String("layout")).toInt();
    read.strBank = QFile::encodeName(own.value(QLatin1String("bank")).toString()).toStdString();
    if (!IsLayout(read.nLayout))
        return 0;
    for (const QJsonValue& value : own.value(QLatin1String("records")).toArray())
    {
        const QJsonObject record = value.toObject();
        const QByteArray hex = record.value(QLatin1String("bytes")).toString().toLatin1();
        const QByteArray bytes = QByteArray::fromHex(hex);
        // fromHex skips characters that are not hex digits, so the decoded size alone would let
        // damaged text through. With layout 164, 328 digits and a stray space still decode to 164
        // bytes, but the text length of 329 is not 328 and the clip is refused.
        if (bytes.size() != read.nLayout || hex.size() != 2 * bytes.size())
            return 0;
        read.records.push_back({record.value(QLatin1String("index")).toInt(-1),
                                std::vector<unsigned char>(bytes.begin(), bytes.end())});
    }
    // A missing "records" value, or one that is no array, gives an empty array and ends here too.
    if (read.records.empty())
        return 0;
    clip = std::move(read);
    return 1;
}

int PlanPaste(const ArrangementClip& clip, int nTarget, int nLayout, int nCount,
              std::vector<PlannedWrite>& writes, QString& strReason)
{
    const int nRecords = static_cast<int>(clip.records.size());
    if (nRecords == 0)
    {
        strReason = QCoreApplication::translate("ArrangementClipboard",
                                                "The clipboard holds no arrangements.");
        return 0;
    }
    // A target of -1 stands for no current cell. With nCount 0 every target is refused here.
    if (nTarget < 0 || nTarget >= nCount)
    {
        strReason = QCoreApplication::translate("ArrangementClipboard",
                                                "No arrangement is chosen to paste into.");
        return 0;
    }
    // Bytes are pasted as they are, with no conversion between layouts, so the sizes must agree.
    if (clip.nLayout != nLayout)
    {
        strReason =
            QCoreApplication::translate("ArrangementClipboard",
                                        "The arrangements come from a bank of %1-byte records with "
                                        "names of %2 characters; this bank has %3-byte records. "
                                        "Nothing was pasted.")
                .arg(clip.nLayout)
                .arg(tavrel::format::NameWidth(clip.nLayout))
                .arg(nLayout);
        return 0;
    }
    // In a bank of 10 records, 2 records pasted at 8 just fit (8 + 2 = 10), while 3 are refused
    // and the message names 9 as the last record. A paste is never shortened to what fits.
    if (nTarget + nRecords > nCount)
    {
        strReason = QCoreApplication::translate(
                        "ArrangementClipboard",
                        "%1 arrangements pasted at record %2 would run past the last "
                        "record, %3. Nothing was pasted.")
                        .arg(nRecords)
                        .arg(nTarget)
                        .arg(nCount - 1);
        return 0;
    }
    std::vector<PlannedWrite> planned;
    // The records land side by side in clip order, whatever nIndex they came from: records copied
    // from 3 and 7 and pasted at 10 go to 10 and 11.
    for (int i = 0; i < nRecords; ++i)
        planned.push_back({nTarget + i, clip.records[static_cast<std::size_t>(i)].abBytes});
    writes = std::move(planned);
    return 1;
}
