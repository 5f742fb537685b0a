// SPDX-License-Identifier: GPL-3.0-or-later
// The same records worded by tavrel-cli (`show`, the real program) and by the editor's panel:
// a person reads the same words for every value both show, in both layouts.
#include <QtTest>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>

#include "app/editor/arrangement_panel.h"
#include "app/editor/tavrel_doc.h"
#include "model/arrangement_record.h"
#include "model/pair_code.h"
#include "model/sound_ref.h"
#include "tests/support/bank_builder.h"
#include "tests/support/bank_oracle.h"

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::TempDir;
using tavrel::test::oracle::RecordMapOf;

namespace
{

constexpr int kKickRow = 4;
constexpr int kSnareRow = 5;

struct Sound
{
    int nBank;
    int nNumber;
};

// What one record holds; nKickByte and nSnareByte are stored as they are (value minus 1), so
// that a value outside the dialog's list can be written.
struct RecordCase
{
    const char* pszName;
    Sound head;
    int nKickByte;
    int nSnareByte;
    Sound program; // of track 2
    int nPairByte; // track 1's pair code byte, as stored
};

Bytes RecordBytesOf(int nLayout, const RecordCase& c)
{
    std::unique_ptr<CArrangementRecord> pRecord;
    if (nLayout == 164)
        pRecord = std::make_unique<CArrangementRecord164>();
    else
        pRecord = std::make_unique<CArrangementRecord131>();
    std::span<unsigned char> bytes = RecordBytes(*pRecord);
    std::fill(bytes.begin(), bytes.end(), 0);
    pRecord->SetName(c.pszName);
    CSoundRef head;
    head.m_nBank = c.head.nBank;
    head.m_nNumber = c.head.nNumber;
    pRecord->SetHeadReference(head);
    pRecord->SetTempo(120);
    CSoundRef program;
    program.m_nBank = c.program.nBank;
    program.m_nNumber = c.program.nNumber;
    pRecord->SetTrackProgram(2, program);
    const auto& map = RecordMapOf(nLayout);
    bytes[static_cast<std::size_t>(map.nKickAt)] = static_cast<unsigned char>(c.nKickByte);
    bytes[static_cast<std::size_t>(map.nSnareAt)] = static_cast<unsigned char>(c.nSnareByte);
    bytes[static_cast<std::size_t>(map.nTrackBlocksAt + tavrel::test::oracle::kTrackBlockSize +
                                   4)] = static_cast<unsigned char>(c.nPairByte);
    return Bytes(bytes.begin(), bytes.end());
}

// The cases: sounds with a name of the tables (with its trailing blank), of the definition file
// and of neither, an unset head, designations in and outside the list, pair values 10 and 15.
const RecordCase kCases[] = {
    {"Alpha", {0, 1}, 3, 1, {2, 0}, 0xA3},
    {"Unset", {-1, -1}, 9, 0, {0, 0}, 0xFF},
    {"Plain", {6, 63}, 0, 3, {3, 5}, 0x00},
};

// `tavrel-cli show` of one record: its Head, Kick and Snare lines and the track rows (name,
// program, pair), columns as the program lays them out.
struct CliWords
{
    QString strHead, strKick, strSnare;
    QStringList tracks, programs, pairs;
};

CliWords RunShow(const QString& strBank, int nIndex, const QString& strDefFile)
{
    QProcess cli;
    cli.start(QStringLiteral(TAVREL_CLI), {QStringLiteral("show"), QStringLiteral("--definitions"),
                                           strDefFile, strBank, QString::number(nIndex)});
    cli.waitForFinished(10000);
    CliWords words;
    bool bTracks = false;
    for (const QString& strLine : QString::fromUtf8(cli.readAllStandardOutput()).split('\n'))
    {
        if (strLine.startsWith(QLatin1String("Head ")))
            words.strHead = strLine.mid(16);
        else if (strLine.startsWith(QLatin1String("Kick ")))
            words.strKick = strLine.mid(16);
        else if (strLine.startsWith(QLatin1String("Snare ")))
            words.strSnare = strLine.mid(16);
        else if (strLine.startsWith(QLatin1String("Track ")))
            bTracks = true;
        else if (bTracks && !strLine.isEmpty())
        {
            words.tracks << strLine.mid(7, 12).trimmed();
            words.programs << strLine.mid(19, 24).trimmed();
            words.pairs << strLine.mid(59, 8).trimmed();
        }
    }
    return words;
}

QString Accessible(QTableWidget* pTable, int nRow, int nColumn)
{
    QTableWidgetItem* pItem = pTable->item(nRow, nColumn);
    return pItem != nullptr ? pItem->data(Qt::AccessibleTextRole).toString() : QString();
}

} // namespace

class TestRecordWords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // No definition file remembered from the row before.
    void init() { QSettings().clear(); }

    void sameWords_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("record");
        for (const int nLayout : {164, 131})
            for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i)
                QTest::addRow("%d: %s", nLayout, kCases[i].pszName) << nLayout << i;
    }

    void sameWords()
    {
        QFETCH(int, layout);
        QFETCH(int, record);
        TempDir dir;
        BankBuilder builder(layout);
        builder.AddRecordBytes(RecordBytesOf(layout, kCases[record]));
        const QString strBank = QString::fromStdString(builder.WriteTo(dir, "bank.arr"));
        const QString strDef = QString::fromStdString(dir.Path("kbd.def"));
        QFile def(strDef);
        QVERIFY(def.open(QIODevice::WriteOnly));
        def.write("[NAME]\n1,0=My Piano   \n1,69=Organ\n");
        def.close();

        const CliWords cli = RunShow(strBank, 0, strDef);
        QVERIFY(!cli.strHead.isEmpty());
        // The fixture reaches the words it is about: a name from the file, with its blanks.
        if (record == 0)
            QVERIFY(cli.programs.contains(QStringLiteral("C11:My Piano")));

        CTavrelDoc doc;
        QVERIFY(doc.OpenDocumentFile(strBank.toLocal8Bit().constData()));
        ArrangementPanel panel(&doc);
        QVERIFY(panel.SetDefinitionFile(strDef));
        panel.ShowArrangement(0);

        QCOMPARE(panel.HeadButton()->text(), cli.strHead);
        QCOMPARE(panel.DrumLabel(kKickRow)->text(), cli.strKick);
        QCOMPARE(panel.DrumLabel(kSnareRow)->text(), cli.strSnare);
        QTableWidget* pTable = panel.TrackTable();
        QCOMPARE(pTable->rowCount(), cli.tracks.size());
        for (int nRow = 0; nRow < pTable->rowCount(); ++nRow)
        {
            QCOMPARE(pTable->item(nRow, ArrangementPanel::kTrackColumn)->text(), cli.tracks[nRow]);
            QCOMPARE(Accessible(pTable, nRow, ArrangementPanel::kProgramColumn),
                     cli.programs[nRow]);
            QCOMPARE(QStringLiteral("C%1 D%2").arg(
                         Accessible(pTable, nRow, ArrangementPanel::kPairCColumn),
                         Accessible(pTable, nRow, ArrangementPanel::kPairDColumn)),
                     cli.pairs[nRow]);
        }
    }
};

QTEST_MAIN(TestRecordWords)
#include "test_record_words.moc"
