// SPDX-License-Identifier: GPL-3.0-or-later
// The editor and tavrel-cli on one bank through the shared history: two tavrel-cli processes
// writing beside the editor, Undo and Redo reaching into the steps of an earlier session (the
// editor started again) and of tavrel-cli, tavrel-cli undoing the editor's step, and Revert to
// Opened. The history lives in a folder of the test's own.

#include "app/editor/bank_history.h"
#include "app/editor/editor_history.h"
#include "app/editor/message_sink.h"
#include "app/editor/set_list_window.h"
#include "app/editor/tavrel_doc.h"
#include "history/history.h"
#include "model/bank_writer.h"
#include "tests/app/rename_in_editor.h"
#include "tests/support/bank_builder.h"
#include "tests/support/image_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tavrel::test;

namespace
{

// Record nIndex of a layout 164 bank built by NamedBank: 32-byte header, then the records.
Bytes RecordOf(const Bytes& file, int nIndex)
{
    return Slice(file, 32 + static_cast<std::int64_t>(nIndex) * 164, 164);
}

} // namespace

class TestHistorySessions : public QObject
{
    Q_OBJECT

private:
    TempDir m_dir;
    std::vector<std::string> m_messages;

    QProcess* StartCli(const QStringList& args)
    {
        auto* pProcess = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_STATE_HOME"),
                           QString::fromStdString(m_dir.Path("state")));
        environment.remove(QStringLiteral("TAVREL_HISTORY"));
        pProcess->setProcessEnvironment(environment);
        pProcess->start(QStringLiteral(TAVREL_CLI), args);
        return pProcess;
    }
    int RunCli(const QStringList& args)
    {
        QProcess* pProcess = StartCli(args);
        pProcess->waitForFinished(30000);
        return pProcess->exitCode();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(m_dir.Path("state")));
        qunsetenv("TAVREL_HISTORY");
        SetMessageSink([this](const std::string& strText) { m_messages.push_back(strText); });
        QVERIFY(EditorHistory() != nullptr);
    }

    void acrossProgramsAndSessions()
    {
        const std::string strBank = NamedBank(164, 8).WriteTo(m_dir, "bank.arr");
        const Bytes original = ReadFile(strBank);
        const QString qBank = QString::fromStdString(strBank);
        {
            // The editor and two tavrel-cli processes write the bank at once.
            CTavrelDoc doc;
            QCOMPARE(doc.OnOpenDocument(strBank.c_str()), 1);
            BankEditHistory history(&doc);
            QProcess* pFirst = StartCli({"set", qBank, "1", "--tempo", "77"});
            QProcess* pSecond = StartCli({"set", qBank, "2", "--tempo", "88"});
            tavrel::test::RenameInEditor(doc, history, 0, 'Z');
            QVERIFY(pFirst->waitForFinished(30000) && pSecond->waitForFinished(30000));
            QCOMPARE(pFirst->exitCode(), 0);
            QCOMPARE(pSecond->exitCode(), 0);
        }
        tavrel::history::CHistory& shared = *EditorHistory();
        std::vector<tavrel::history::HistoryStep> steps =
            shared.Steps(tavrel::history::BankKey(strBank));
        QCOMPARE(steps.size(), std::size_t(3));
        int nEditor = 0;
        for (const auto& step : steps)
        {
            QVERIFY(step.bDone);
            nEditor += step.strProgram == "tavrel";
        }
        QCOMPARE(nEditor, 1);

        // The editor started again: its Undo reaches the earlier session's step and tavrel-cli's.
        {
            CTavrelDoc doc;
            QCOMPARE(doc.OnOpenDocument(strBank.c_str()), 1);
            BankEditHistory history(&doc);
            QVERIFY(history.UndoText().startsWith(QStringLiteral("Undo ")));
            for (int i = 0; i < 3; ++i)
                QCOMPARE(history.Undo(), 1);
            QCOMPARE(history.Undo(), 0);
            QCOMPARE(ReadFile(strBank), original);
            QCOMPARE(history.Redo(), 1);
        }
        const Bytes redone = ReadFile(strBank);
        QVERIFY(redone != original);
        // tavrel-cli undoes what the editor redid.
        QCOMPARE(RunCli({"undo", qBank, "--quiet"}), 0);
        QCOMPARE(ReadFile(strBank), original);

        // Revert to Opened: the bank as this window opened it, whoever changed it since.
        {
            CTavrelDoc doc;
            QCOMPARE(doc.OnOpenDocument(strBank.c_str()), 1);
            BankEditHistory history(&doc);
            tavrel::test::RenameInEditor(doc, history, 4, 'Q');
            QCOMPARE(RunCli({"rename", qBank, "5", "Other", "--quiet"}), 0);
            QVERIFY(doc.CanRevertToOpened());
            QCOMPARE(doc.RevertToOpened(), 1);
            QCOMPARE(ReadFile(strBank), original);
            // The revert is a step too: undoing it gives both changes back.
            QCOMPARE(doc.RevertFromHistory(false), 1);
            QCOMPARE(RecordOf(ReadFile(strBank), 4)[0], static_cast<unsigned char>('Q'));
            QVERIFY(RecordOf(ReadFile(strBank), 5) != RecordOf(original, 5));
        }
    }

    // A new bank the editor makes (New Bank, the Set List's Build Bank) is one step of the
    // shared history holding each of its records, which tavrel-cli lists and refuses to undo.
    void newBanksAreOneStepOfTheHistory()
    {
        const std::string strBank = NamedBank(164, 4).WriteTo(m_dir, "template.arr");
        CTavrelDoc doc;
        QCOMPARE(doc.OnOpenDocument(strBank.c_str()), 1);
        const std::string strNew = m_dir.Path("new.arr");
        QCOMPARE(doc.WriteNewBank(strNew, 3), 1);

        CSetList list;
        ArrangementClip clip;
        clip.nLayout = 164;
        clip.strBank = strBank;
        const Bytes bank = ReadFile(strBank);
        clip.records = {{2, RecordOf(bank, 2)}, {0, RecordOf(bank, 0)}};
        std::string strReason;
        QVERIFY(list.Add(clip, -1, strReason));
        const std::string strBuilt = m_dir.Path("built.arr");
        QVERIFY2(list.Build(doc, strBuilt, 0, strReason), strReason.c_str());
        QCOMPARE(RecordOf(ReadFile(strBuilt), 0), RecordOf(bank, 2));

        for (const auto& [strPath, records] :
             {std::pair{strNew, QJsonArray{0, 1, 2}}, std::pair{strBuilt, QJsonArray{0, 1}}})
        {
            const QString qPath = QString::fromStdString(strPath);
            QProcess* pHistory = StartCli({"history", "--json", qPath});
            QVERIFY(pHistory->waitForFinished(30000));
            const QJsonArray steps =
                QJsonDocument::fromJson(pHistory->readAllStandardOutput()).array();
            QCOMPARE(steps.size(), 1);
            QCOMPARE(steps[0].toObject()[QStringLiteral("program")].toString(),
                     QStringLiteral("tavrel"));
            QCOMPARE(steps[0].toObject()[QStringLiteral("records")].toArray(), records);
            QVERIFY(steps[0].toObject()[QStringLiteral("done")].toBool());
            const Bytes made = ReadFile(strPath);
            QProcess* pUndo = StartCli({"undo", qPath});
            QVERIFY(pUndo->waitForFinished(30000));
            QVERIFY(pUndo->exitCode() != 0);
            QVERIFY(pUndo->readAllStandardError().contains("number of records"));
            QCOMPARE(ReadFile(strPath), made);
        }
    }

    void aKilledWriteOverwrittenSinceIsNotTakenForTorn()
    {
        const std::string strBank = NamedBank(164, 4).WriteTo(m_dir, "since.arr");
        const QString qBank = QString::fromStdString(strBank);
        // The window was open before tavrel-cli was killed between its write and the mark that
        // it is done; the window then renames the same record, from what the bank holds.
        CTavrelDoc doc;
        QCOMPARE(doc.OnOpenDocument(strBank.c_str()), 1);
        BankEditHistory history(&doc);
        {
            QProcess killed;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_STATE_HOME"),
                               QString::fromStdString(m_dir.Path("state")));
            environment.insert(QStringLiteral("TAVREL_HISTORY_TEST_KILL"), QStringLiteral("done"));
            killed.setProcessEnvironment(environment);
            killed.start(QStringLiteral(TAVREL_CLI), {"set", qBank, "1", "--tempo", "99"});
            QVERIFY(killed.waitForFinished(30000));
            QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
        }
        tavrel::test::RenameInEditor(doc, history, 1, 'W');
        const Bytes renamed = ReadFile(strBank);
        // The next program to open the bank finds the killed write still pending: the record
        // holds neither its old nor its new bytes, but the editor's write read its new bytes,
        // so it was done, and the rename is kept.
        m_messages.clear();
        QCOMPARE(RunCli({"list", qBank}), 0);
        QCOMPARE(ReadFile(strBank), renamed);
        CTavrelDoc next;
        QCOMPARE(next.OnOpenDocument(strBank.c_str()), 1);
        QCOMPARE(ReadFile(strBank), renamed);
        QVERIFY(m_messages.empty());
        for (const auto& step : EditorHistory()->Steps(tavrel::history::BankKey(strBank)))
            QVERIFY(step.bDone);
    }

    // A tavrel-cli step that wrote several banks: the editor's Undo and Redo revert it in every
    // one of them, as one new step; a bank changed since keeps that change, and a bank that is
    // gone is told and passed over, the others still undone.
    void stepOverManyBanksIsRevertedInEach()
    {
        const std::string strA = NamedBank(164, 6).WriteTo(m_dir, "many_a.arr");
        const std::string strB = NamedBank(164, 6).WriteTo(m_dir, "many_b.arr");
        const std::string strKeyA = tavrel::history::BankKey(strA);
        const std::string strKeyB = tavrel::history::BankKey(strB);
        const QString qA = QString::fromStdString(strA);
        const QString qB = QString::fromStdString(strB);
        const Bytes originalA = ReadFile(strA);
        const Bytes originalB = ReadFile(strB);
        const QStringList rename = {"rename", "--records", "1,3", "--prefix",
                                    "Y",      qA,          qB,    "--quiet"};
        QCOMPARE(RunCli(rename), 0);
        const Bytes renamedA = ReadFile(strA);
        const Bytes renamedB = ReadFile(strB);
        QVERIFY(renamedA != originalA && renamedB != originalB);
        tavrel::history::CHistory& shared = *EditorHistory();
        const long long nRename = shared.NewestStep(strKeyA);

        {
            CTavrelDoc doc;
            QCOMPARE(doc.OnOpenDocument(strA.c_str()), 1);
            BankEditHistory history(&doc);
            m_messages.clear();
            QCOMPARE(history.Undo(), 1);
            QCOMPARE(ReadFile(strA), originalA);
            QCOMPARE(ReadFile(strB), originalB);
            QVERIFY(m_messages.empty());
            // One new step in both banks, of the same words, that reverted the rename.
            const long long nUndo = shared.NewestStep(strKeyA);
            QCOMPARE(shared.NewestStep(strKeyB), nUndo);
            tavrel::history::HistoryStep step;
            QVERIFY(shared.StepById(nUndo, step));
            QCOMPARE(step.eKind, tavrel::history::StepKind::kUndo);
            QCOMPARE(step.nTarget, nRename);
            QCOMPARE(step.strWords, std::string("rename --records 1,3 --prefix Y"));
            QCOMPARE(step.banks.size(), std::size_t(2));
            QVERIFY(shared.StepById(nRename, step));
            QCOMPARE(step.nUndoneBy, nUndo);

            QCOMPARE(history.Redo(), 1);
            QCOMPARE(ReadFile(strA), renamedA);
            QCOMPARE(ReadFile(strB), renamedB);
            QVERIFY(m_messages.empty());
            // tavrel-cli, from the other bank, undoes the editor's redo in both again.
            QCOMPARE(RunCli({"undo", qB, "--quiet"}), 0);
            QCOMPARE(ReadFile(strA), originalA);
            QCOMPARE(ReadFile(strB), originalB);
        }

        // A record of the second bank changed since: it keeps the change, the rest is undone.
        QCOMPARE(RunCli(rename), 0);
        QCOMPARE(RunCli({"rename", qB, "1", "Other", "--quiet"}), 0);
        const Bytes otherB = ReadFile(strB);
        {
            CTavrelDoc doc;
            QCOMPARE(doc.OnOpenDocument(strA.c_str()), 1);
            BankEditHistory history(&doc);
            m_messages.clear();
            QCOMPARE(history.Undo(), 1);
            QCOMPARE(ReadFile(strA), originalA);
            QCOMPARE(RecordOf(ReadFile(strB), 1), RecordOf(otherB, 1));
            QCOMPARE(RecordOf(ReadFile(strB), 3), RecordOf(originalB, 3));
            QCOMPARE(m_messages.size(), std::size_t(1));
            const QString qMessage = QString::fromStdString(m_messages.front());
            QVERIFY2(qMessage.contains(QString::fromStdString(strKeyB + ": ")) &&
                         qMessage.contains("record 1") &&
                         qMessage.contains("the other records there were"),
                     qPrintable(qMessage));
        }

        // The second bank gone: the first is still undone, and the step counts as undone.
        QCOMPARE(RunCli({"rename", "--records", "2", "--prefix", "Z", qA, qB, "--quiet"}), 0);
        const long long nLast = shared.NewestStep(strKeyA);
        QCOMPARE(std::remove(strB.c_str()), 0);
        {
            CTavrelDoc doc;
            QCOMPARE(doc.OnOpenDocument(strA.c_str()), 1);
            BankEditHistory history(&doc);
            m_messages.clear();
            QCOMPARE(history.Undo(), 1);
            QCOMPARE(ReadFile(strA), originalA);
            QCOMPARE(m_messages.size(), std::size_t(1));
            const QString qMessage = QString::fromStdString(m_messages.front());
            QVERIFY2(qMessage.contains(QString::fromStdString(strKeyB + ": ")) &&
                         qMessage.contains("No such file or directory"),
                     qPrintable(qMessage));
            tavrel::history::HistoryStep step;
            QVERIFY(shared.StepById(nLast, step));
            QVERIFY(step.nUndoneBy != 0);
        }
    }

    // A tavrel-cli step over a plain bank and a bank inside a disk image: the editor's Undo and
    // Redo revert it in the image through a rebuilt image, which mcopy reads back and fsck.fat
    // finds clean. An image that does not take the undo (another program changed it since the
    // window read it) is told and keeps the step to undo, the plain bank still undone; the next
    // Undo reverts it in the image as it is now.
    void stepOverABankInsideAnImageIsRevertedThroughTheImage()
    {
        const std::string strA = NamedBank(164, 6).WriteTo(m_dir, "imaged_a.arr");
        const std::string strImage = m_dir.Path("imaged.img");
        const Bytes originalB = NamedBank(164, 6).Build();
        const std::string strLoose = m_dir.Path("imaged_b.arr");
        QVERIFY(WriteFile(strLoose, originalB));
        const ToolResult formatted = FormatImage(m_dir, strImage);
        QVERIFY2(formatted.nStatus == 0, formatted.strOut.c_str());
        QCOMPARE(PutIntoImage(m_dir, strImage, strLoose, "BANK.ARR").nStatus, 0);
        const std::string strB = strImage + "::BANK.ARR";
        const QString qA = QString::fromStdString(strA);
        const QString qB = QString::fromStdString(strB);
        const Bytes originalA = ReadFile(strA);
        const auto ExpectClean = [this, &strImage] {
            const ToolResult check = CheckImage(m_dir, strImage);
            QVERIFY2(check.nStatus == 0, check.strOut.c_str());
        };
        const QStringList rename = {"rename", "--records", "1,3", "--prefix",
                                    "Y",      qA,          qB,    "--quiet"};
        QCOMPARE(RunCli(rename), 0);
        const Bytes renamedA = ReadFile(strA);
        const Bytes renamedB = GetFromImage(m_dir, strImage, "BANK.ARR");
        QVERIFY(renamedA != originalA && !renamedB.empty() && renamedB != originalB);
        tavrel::history::CHistory& shared = *EditorHistory();
        const long long nRename = shared.NewestStep(tavrel::history::BankKey(strA));
        tavrel::history::HistoryStep step;
        QVERIFY(shared.StepById(nRename, step));
        QCOMPARE(step.banks.size(), std::size_t(2));

        {
            // The window on the plain bank reverts the other one inside its image.
            CTavrelDoc doc;
            QCOMPARE(doc.OnOpenDocument(strA.c_str()), 1);
            BankEditHistory history(&doc);
            for (const bool bRedo : {false, true})
            {
                m_messages.clear();
                QCOMPARE(bRedo ? history.Redo() : history.Undo(), 1);
                QCOMPARE(ReadFile(strA), bRedo ? renamedA : originalA);
                QCOMPARE(GetFromImage(m_dir, strImage, "BANK.ARR"), bRedo ? renamedB : originalB);
                ExpectClean();
                QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : m_messages.front().c_str());
                // The step reverted, and the revert's writes done in both banks: nothing is left
                // to repair.
                QVERIFY(shared.StepById(nRename, step));
                QVERIFY(step.nUndoneBy != 0);
                QVERIFY(shared.StepById(shared.NewestStep(tavrel::history::BankKey(strA)), step));
                QVERIFY(step.bDone);
                QCOMPARE(step.banks.size(), std::size_t(2));
            }
        }

        // The window on the bank inside the image; another program writes the image meanwhile.
        QCOMPARE(RunCli({"undo", qA, "--quiet"}), 0);
        QCOMPARE(RunCli(rename), 0);
        const long long nAgain = shared.NewestStep(tavrel::history::BankKey(strA));
        {
            CTavrelDoc doc;
            QCOMPARE(doc.OnOpenDocument(strB.c_str()), 1);
            BankEditHistory history(&doc);
            QVERIFY(WriteFile(strLoose, Bytes{'o', 't', 'h', 'e', 'r'}));
            QCOMPARE(PutIntoImage(m_dir, strImage, strLoose, "OTHER.TXT").nStatus, 0);
            const Bytes changedImage = ReadFile(strImage);
            m_messages.clear();
            history.Undo();
            QCOMPARE(ReadFile(strA), originalA);
            QCOMPARE(ReadFile(strImage), changedImage);
            QCOMPARE(m_messages.size(), std::size_t(1));
            const QString qMessage = QString::fromStdString(m_messages.front());
            QVERIFY2(qMessage.contains("BANK.ARR: ") &&
                         qMessage.contains("another program changed the image"),
                     qPrintable(qMessage));
            QVERIFY(shared.StepById(nAgain, step));
            QCOMPARE(step.nUndoneBy, 0LL);
            // The window shows what the image holds: the rename.
            const Bytes renamedRecord = RecordOf(renamedB, 1);
            const std::string strRenamed(
                reinterpret_cast<const char*>(renamedRecord.data()),
                ::strnlen(reinterpret_cast<const char*>(renamedRecord.data()), 16));
            QCOMPARE(doc.GetRecordName(1), strRenamed);
            // Undone in the image as it is now; the plain bank keeps its undo.
            m_messages.clear();
            QCOMPARE(history.Undo(), 1);
            QCOMPARE(GetFromImage(m_dir, strImage, "BANK.ARR"), originalB);
            QCOMPARE(GetFromImage(m_dir, strImage, "OTHER.TXT"), (Bytes{'o', 't', 'h', 'e', 'r'}));
            QCOMPARE(ReadFile(strA), originalA);
            ExpectClean();
            QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : m_messages.front().c_str());
            QVERIFY(shared.StepById(nAgain, step));
            QVERIFY(step.nUndoneBy != 0);
        }

        // The window on the plain bank; another program writes the image while it is rebuilt
        // (a stand-in for one of mtools' programs does, once).
        QCOMPARE(RunCli(rename), 0);
        const long long nThird = shared.NewestStep(tavrel::history::BankKey(strA));
        const std::string strStandIns = m_dir.Path("standins");
        std::filesystem::create_directories(strStandIns);
        {
            const std::string strScript = strStandIns + "/mshowfat";
            std::ofstream script(strScript);
            script << "#!/bin/sh\nif [ ! -e '" << strStandIns << "/done' ]; then : > '"
                   << strStandIns << "/done'; HOME=/nonexistent mcopy -i '" << strImage << "' '"
                   << strLoose << "' ::MEANTIME.TXT; fi\nexec /usr/bin/mshowfat \"$@\"\n";
            script.close();
            QCOMPARE(::chmod(strScript.c_str(), 0755), 0);
        }
        // PATH as it was once the test ends, however it ends.
        struct PathKept
        {
            QByteArray path = qgetenv("PATH");
            ~PathKept() { qputenv("PATH", path); }
        } kept;
        qputenv("PATH", QFile::encodeName(QString::fromStdString(strStandIns)) + ":" + kept.path);
        {
            CTavrelDoc doc;
            QCOMPARE(doc.OnOpenDocument(strA.c_str()), 1);
            BankEditHistory history(&doc);
            m_messages.clear();
            history.Undo();
            QVERIFY(std::filesystem::exists(strStandIns + "/done"));
            QCOMPARE(ReadFile(strA), originalA);
            QCOMPARE(GetFromImage(m_dir, strImage, "BANK.ARR"), renamedB);
            QCOMPARE(GetFromImage(m_dir, strImage, "MEANTIME.TXT"),
                     (Bytes{'o', 't', 'h', 'e', 'r'}));
            ExpectClean();
            QCOMPARE(m_messages.size(), std::size_t(1));
            const QString qMessage = QString::fromStdString(m_messages.front());
            QVERIFY2(qMessage.contains("BANK.ARR: the image could not take the change"),
                     qPrintable(qMessage));
            QVERIFY(shared.StepById(nThird, step));
            QCOMPARE(step.nUndoneBy, 0LL);
            // The next Undo takes the image as it is now.
            m_messages.clear();
            QCOMPARE(history.Undo(), 1);
            QCOMPARE(GetFromImage(m_dir, strImage, "BANK.ARR"), originalB);
            QCOMPARE(GetFromImage(m_dir, strImage, "MEANTIME.TXT"),
                     (Bytes{'o', 't', 'h', 'e', 'r'}));
            ExpectClean();
            QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : m_messages.front().c_str());
            QVERIFY(shared.StepById(nThird, step));
            QVERIFY(step.nUndoneBy != 0);
        }
    }

    // A step over two banks of one image and a plain bank, undone and redone from a window on
    // either kind: every bank is reverted, each write to the image made on the image as the
    // write before left it, and the image stays clean.
    void stepOverTwoBanksOfOneImageIsRevertedInBoth()
    {
        const std::string strA = NamedBank(164, 6).WriteTo(m_dir, "pair_a.arr");
        const std::string strImage = m_dir.Path("pair.img");
        const std::string strLoose = m_dir.Path("pair_b.arr");
        const Bytes originalB = NamedBank(164, 6).Build();
        QVERIFY(WriteFile(strLoose, originalB));
        QCOMPARE(FormatImage(m_dir, strImage).nStatus, 0);
        QCOMPARE(PutIntoImage(m_dir, strImage, strLoose, "FIRST.ARR").nStatus, 0);
        QCOMPARE(PutIntoImage(m_dir, strImage, strLoose, "SECOND.ARR").nStatus, 0);
        const Bytes originalA = ReadFile(strA);
        const QStringList rename = {"rename",
                                    "--records",
                                    "1,3",
                                    "--prefix",
                                    "Y",
                                    QString::fromStdString(strImage + "::FIRST.ARR"),
                                    QString::fromStdString(strImage + "::SECOND.ARR"),
                                    QString::fromStdString(strA),
                                    "--quiet"};
        tavrel::history::CHistory& shared = *EditorHistory();
        // The window on the plain bank, and on the second bank of the image.
        for (const std::string& strWindow : {strA, strImage + "::SECOND.ARR"})
        {
            QCOMPARE(RunCli(rename), 0);
            const Bytes renamedA = ReadFile(strA);
            const Bytes renamedB = GetFromImage(m_dir, strImage, "FIRST.ARR");
            QVERIFY(renamedB != originalB);
            QCOMPARE(GetFromImage(m_dir, strImage, "SECOND.ARR"), renamedB);
            const long long nRename = shared.NewestStep(tavrel::history::BankKey(strA));
            CTavrelDoc doc;
            QCOMPARE(doc.OnOpenDocument(strWindow.c_str()), 1);
            BankEditHistory history(&doc);
            m_messages.clear();
            for (const bool bRedo : {false, true, false})
            {
                QCOMPARE(bRedo ? history.Redo() : history.Undo(), 1);
                QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : m_messages.front().c_str());
                QCOMPARE(ReadFile(strA), bRedo ? renamedA : originalA);
                QCOMPARE(GetFromImage(m_dir, strImage, "FIRST.ARR"), bRedo ? renamedB : originalB);
                QCOMPARE(GetFromImage(m_dir, strImage, "SECOND.ARR"), bRedo ? renamedB : originalB);
                const ToolResult check = CheckImage(m_dir, strImage);
                QVERIFY2(check.nStatus == 0, check.strOut.c_str());
            }
            tavrel::history::HistoryStep step;
            QVERIFY(shared.StepById(nRename, step));
            QVERIFY(step.nUndoneBy != 0);
        }
    }

    void tornRecordRepairedOnOpen()
    {
        const std::string strBank = NamedBank(164, 4).WriteTo(m_dir, "torn.arr");
        const Bytes original = ReadFile(strBank);
        const QString qBank = QString::fromStdString(strBank);
        // tavrel-cli killed once its write is recorded, before the bank is touched; then half
        // of a new record lands in the bank, as a power loss could leave it.
        QProcess* pKilled = nullptr;
        {
            pKilled = new QProcess(this);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_STATE_HOME"),
                               QString::fromStdString(m_dir.Path("state")));
            environment.insert(QStringLiteral("TAVREL_HISTORY_TEST_KILL"), QStringLiteral("begin"));
            pKilled->setProcessEnvironment(environment);
            pKilled->start(QStringLiteral(TAVREL_CLI), {"rename", qBank, "1", "Torn Name"});
            QVERIFY(pKilled->waitForFinished(30000));
            QCOMPARE(pKilled->exitStatus(), QProcess::CrashExit);
        }
        Bytes file = ReadFile(strBank);
        for (int i = 0; i < 4; ++i)
            file[32 + 164 + static_cast<std::size_t>(i)] = 'T';
        QVERIFY(WriteFile(strBank, file));
        m_messages.clear();
        CTavrelDoc doc;
        QCOMPARE(doc.OnOpenDocument(strBank.c_str()), 1);
        QCOMPARE(ReadFile(strBank), original);
        QCOMPARE(m_messages.size(), std::size_t(1));
        QVERIFY(m_messages.front().find("record 1 was found torn") != std::string::npos);
    }
};

QTEST_MAIN(TestHistorySessions)
#include "test_history_sessions.moc"
