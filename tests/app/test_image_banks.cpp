// SPDX-License-Identifier: GPL-3.0-or-later
// Banks inside FAT disk images in the editor: images are made and changed with mtools itself
// (mformat, mcopy, mdel) as other programs, every result read back with mcopy, compared byte
// for byte and checked with fsck.fat -n.
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QListWidget>

#include "app/editor/tavrel_doc.h"
#include "app/shell/image_chooser.h"
#include "app/shell/recent_file_list.h"
#include "image/disk_image.h"
#include "model/bank_writer.h"
#include "tests/app/app_test_support.h"
#include "tests/support/bank_builder.h"
#include "tests/support/image_fixture.h"
#include "tests/support/other_user.h"

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::CheckImage;
using tavrel::test::FormatImage;
using tavrel::test::GetFromImage;
using tavrel::test::ImageTool;
using tavrel::test::MessageCapture;
using tavrel::test::PutIntoImage;
using tavrel::test::QuestionCapture;
using tavrel::test::ReadFile;
using tavrel::test::TempDir;
using tavrel::test::ToolResult;
using tavrel::test::WriteFile;

namespace
{

// Bytes in one record of the layout used here. RecordOf copies this many from the offset that the
// builder gives, so the value has to agree with the 164 passed to BankBuilder in the helpers
// below.
constexpr int kRecordSize = 164;
// The name field lies at the very start of a record. Renamed clears this many bytes and then
// copies the whole name without a bound, so names passed to it must fit in 16 bytes.
constexpr int kNameWidth = 16;

// Three arrangements of layout 164.
Bytes SampleBank()
{
    // The cases count on this order: record 0 is Reggae Beach, record 1 Swing Jazz, record 2
    // Polka. The bank is built afresh wherever the untouched bytes are needed, as the reference to
    // compare with.
    return BankBuilder(164)
        .AddRecord("Reggae Beach")
        .AddRecord("Swing Jazz")
        .AddRecord("Polka")
        .Build();
}

std::vector<unsigned char> RecordOf(const Bytes& bank, int nIndex)
{
    // An empty builder will do, since it is asked for nothing but the offset that the layout gives
    // to this index.
    const auto nAt = static_cast<std::ptrdiff_t>(BankBuilder(164).RecordOffset(nIndex));
    // The braces pick the vector's range constructor, because iterators do not convert to unsigned
    // char. nIndex must name a record that the bank holds, or the range runs past its end.
    return {bank.begin() + nAt, bank.begin() + nAt + kRecordSize};
}

// The bank with record nIndex named strName.
Bytes Renamed(Bytes bank, int nIndex, const std::string& strName)
{
    const auto nAt = static_cast<std::size_t>(BankBuilder(164).RecordOffset(nIndex));
    // The whole field is cleared first so that no tail of a longer old name stays. Without this,
    // "Other" written over "Swing Jazz" would read "Other Jazz".
    std::fill_n(bank.begin() + static_cast<std::ptrdiff_t>(nAt), kNameWidth, '\0');
    std::copy(strName.begin(), strName.end(), bank.begin() + static_cast<std::ptrdiff_t>(nAt));
    // The bank came in by value, so the caller's bytes are untouched and can still serve as the
    // state before the change.
    return bank;
}

// Owns a temporary folder with one disk image in it. Put and Get run outside tools on that image,
// so an open document meets their changes as it would those of another program. A tool that fails
// while the image is being prepared ends the run through qFatal.
class ImageFixture
{
public:
    // A 1440K image holding the sample bank as BANK.ARR, a long-named bank and a text file.
    ImageFixture() : m_strImage(m_dir.Path("disk.img"))
    {
        Check(FormatImage(m_dir, m_strImage));
        // The two banks go in first and in this order, because the chooser case expects its list
        // to follow the order on the disk. They hold the same bytes, so a rename in one of them
        // shows at once if it reached the other.
        Put(SampleBank(), "BANK.ARR");
        Put(SampleBank(), "My Long Bank.arr");
        Put(Bytes{'h', 'i', '\n'}, "Read me.txt");
    }
    const std::string& Image() const { return m_strImage; }
    const TempDir& Dir() const { return m_dir; }
    // Another program puts bytes into the image as strName.
    void Put(const Bytes& bytes, const std::string& strName)
    {
        // One scratch file next to the image serves each call; strName alone decides the name
        // inside the image. A name that is already there is replaced, which is how the cases play
        // a second program saving the same bank.
        const std::string strFile = m_dir.Path("put");
        WriteFile(strFile, bytes);
        Check(PutIntoImage(m_dir, m_strImage, strFile, strName));
    }
    // strName as mcopy reads it out of the image; empty when it cannot.
    Bytes Get(const std::string& strName) { return GetFromImage(m_dir, m_strImage, strName); }
    // fsck.fat -n finds nothing to repair.
    void CheckClean()
    {
        const ToolResult result = CheckImage(m_dir, m_strImage);
        // A failing QVERIFY2 returns from this helper alone. The calling case goes on, but it is
        // already recorded as failed, with the checker's output as the reason.
        QVERIFY2(result.nStatus == 0, result.strOut.c_str());
    }

private:
    static void Check(const ToolResult& result)
    {
        // The constructor and Put both depend on this: a case that went on with a half-made image
        // would blame the editor for a fault of the setup.
        if (result.nStatus != 0)
            qFatal("an image tool failed: %s", result.strOut.c_str());
    }
    // Must stay declared before m_strImage, whose initializer asks it for a path. It also keeps
    // the folder in being for as long as the fixture lives.
    TempDir m_dir;
    std::string m_strImage;
};

// Describes a rename as a change of one whole record: the 164 bytes that should be stored now and
// the 164 that are to replace them. The bank passed in must therefore be the state the document
// last read or wrote.
RecordChange RenameChange(const Bytes& bank, int nIndex, const std::string& strName)
{
    RecordChange change;
    change.nIndex = nIndex;
    change.abExpected = RecordOf(bank, nIndex);
    change.abNew = RecordOf(Renamed(bank, nIndex, strName), nIndex);
    change.bAbsolute = true;
    return change;
}

// The edit every case makes: record 1 of the sample bank, "Swing Jazz", renamed "Bossa Nova".
CTavrelDoc::StoreOutcome RenameSwingJazz(CTavrelDoc& doc)
{
    // The expected bytes come from the sample bank and not from the document, so record 1 must
    // still be the original Swing Jazz when a case calls this, unless a conflict is what the case
    // wants.
    std::vector<RecordChange> changes = {RenameChange(SampleBank(), 1, "Bossa Nova")};
    // With kAsk a clash over the same record leads to a question. The outcome goes back to the
    // caller unchecked, because some cases expect the write to be refused.
    return doc.WriteEdit("rename Swing Jazz", changes, CTavrelDoc::ConflictRule::kAsk);
}

} // namespace

// QtTest runs the private slots in the order declared and calls each case once for every row of
// its _data function. The cases make images of their own, so no edit carries over in them; the
// folder for the history is shared by the whole run.
class TestImageBanks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void renameIsCommittedToTheImage_data();
    void renameIsCommittedToTheImage();
    void badPathsAreRefused_data();
    void badPathsAreRefused();
    void otherProgramsChangeIsMet_data();
    void otherProgramsChangeIsMet();
    void imageIsFollowed();
    void saveAsLeavesTheImage();
    void chooserListsBanksByKeyboard();
    void chooserTellsOfImagesWithoutBanks_data();
    void chooserTellsOfImagesWithoutBanks();
    void recentListKeepsTheName();
    void undoReachesTheImage();
    void undoTheImageDidNotTakeIsStillToUndo();
    void fullImageKeepsWhatItHolds();
    void readOnlyImageIsShownNotWritten();

private:
    // The environment points into this folder from initTestCase on, so it has to live as long as
    // the documents opened in the run. It goes away with the test object.
    QTemporaryDir m_state;
};

void TestImageBanks::initTestCase()
{
    // The shared history, in a folder of the test's own.
    QVERIFY(m_state.isValid());
    // Set before any case opens a document, so that nothing is read from or written to the state
    // and settings folders of the person who runs the tests.
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_state.path()));
    // A value inherited from the shell would reach the documents opened here, so it is taken out.
    qunsetenv("TAVREL_HISTORY");
}

void TestImageBanks::renameIsCommittedToTheImage_data()
{
    // The first column is the name as the user gives it, the second the name as the image holds
    // it. They differ in case in two of the rows, since FAT names are matched without regard to
    // case.
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("listed");
    QTest::newRow("short name") << "BANK.ARR"
                                << "BANK.ARR";
    QTest::newRow("other case") << "bank.arr"
                                << "BANK.ARR";
    QTest::newRow("long name") << "my long bank.ARR"
                               << "My Long Bank.arr";
}

void TestImageBanks::renameIsCommittedToTheImage()
{
    QFETCH(QString, given);
    QFETCH(QString, listed);
    ImageFixture fixture;
    CTavrelDoc doc;
    MessageCapture messages;
    // A bank inside an image is addressed as the image's path, two colons and the name, for
    // example ".../disk.img::bank.arr".
    const std::string strText = fixture.Image() + "::" + given.toStdString();
    QVERIFY(doc.OpenDocumentFile(strText.c_str()));
    // From here on the document goes by the spelling in the image: "bank.arr" was given, yet path
    // and title say "BANK.ARR".
    QCOMPARE(doc.GetPathName(), fixture.Image() + "::" + listed.toStdString());
    QCOMPARE(doc.GetBankPath(), doc.GetPathName());
    QCOMPARE(doc.GetTitle(), listed.toStdString() + " in disk.img");
    QCOMPARE(doc.m_nNameCount, 3);
    QCOMPARE(doc.GetRecordName(1), std::string("Swing Jazz"));
    // The path as typed must still be known as the open bank, although GetPathName now spells it
    // differently.
    QVERIFY(doc.IsOpenBank(strText));

    QCOMPARE(RenameSwingJazz(doc), CTavrelDoc::StoreOutcome::kStored);
    QCOMPARE(doc.GetRecordName(1), std::string("Bossa Nova"));
    QVERIFY(messages.Messages().empty());
    // The whole bank is compared, not just the name, so a stray byte written anywhere else in it
    // fails the case.
    QVERIFY(fixture.Get(listed.toStdString()) == Renamed(SampleBank(), 1, "Bossa Nova"));
    // The image's other files are as they were.
    const QString strOther = listed == "BANK.ARR" ? "My Long Bank.arr" : "BANK.ARR";
    QVERIFY(fixture.Get(strOther.toStdString()) == SampleBank());
    QVERIFY(fixture.Get("Read me.txt") == (Bytes{'h', 'i', '\n'}));
    // mcopy can read files from an image whose tables no longer agree, so the file system is
    // checked as well as the contents.
    fixture.CheckClean();
    // The window's own commit is not taken for another program's change.
    QCOMPARE(doc.FollowBankOnDisk(), CTavrelDoc::DiskChange::kNone);
}

void TestImageBanks::badPathsAreRefused_data()
{
    // The suffix is appended to the path of an image that exists, so ".nothere::BANK.ARR" asks for
    // "disk.img.nothere". The reason is a text that the message must contain.
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing bank") << "::NONE.ARR"
                                  << "NONE.ARR";
    QTest::newRow("not a bank") << "::Read me.txt"
                                << "";
    QTest::newRow("image alone") << ""
                                 << "";
    QTest::newRow("missing image") << ".nothere::BANK.ARR"
                                   << "";
}

void TestImageBanks::badPathsAreRefused()
{
    QFETCH(QString, suffix);
    QFETCH(QString, reason);
    ImageFixture fixture;
    // Kept in full because a refused opening must not change one byte of the image.
    const Bytes before = ReadFile(fixture.Image());
    CTavrelDoc doc;
    MessageCapture messages;
    const std::string strPath = fixture.Image() + suffix.toStdString();
    QVERIFY(!doc.OpenDocumentFile(strPath.c_str()));
    QCOMPARE(static_cast<int>(messages.Messages().size()), 1);
    // The message has to give the path as it was asked for, suffix included, so that the user can
    // tell which part was wrong.
    QVERIFY2(messages.Messages().front().find(strPath) != std::string::npos,
             messages.Messages().front().c_str());
    QVERIFY(messages.Messages().front().find(reason.toStdString()) != std::string::npos);
    // Two states count as no bank being open: no file object at all, or one without a path.
    QVERIFY(doc.m_pArrangementFile == nullptr || doc.GetBankPath().empty());
    QVERIFY(ReadFile(fixture.Image()) == before);
}

void TestImageBanks::otherProgramsChangeIsMet_data()
{
    // Another program put a bank into the image after the window read it; then the window
    // renames record 1.
    QTest::addColumn<int>("otherRecord");
    // The number of the button to press if a question comes: 0 keeps the window's edit, 1 keeps
    // what the file has. The row with -1 expects no question.
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("finalName1");
    QTest::addColumn<bool>("asked");
    // The two programs changed different records, so both changes must survive without a question:
    // record 1 ends as "Bossa Nova" and record 2 as "Other".
    QTest::newRow("other record") << 2 << -1
                                  << static_cast<int>(CTavrelDoc::StoreOutcome::kStoredAfterReopen)
                                  << "Bossa Nova" << false;
    QTest::newRow("same record, keep mine")
        << 1 << 0 << static_cast<int>(CTavrelDoc::StoreOutcome::kStoredAfterReopen) << "Bossa Nova"
        << true;
    QTest::newRow("same record, keep the file's")
        << 1 << 1 << static_cast<int>(CTavrelDoc::StoreOutcome::kKeptFile) << "Other" << true;
}

void TestImageBanks::otherProgramsChangeIsMet()
{
    QFETCH(int, otherRecord);
    QFETCH(int, answer);
    QFETCH(int, outcome);
    QFETCH(QString, finalName1);
    QFETCH(bool, asked);
    ImageFixture fixture;
    CTavrelDoc doc;
    MessageCapture messages;
    // Has to exist before the rename, as the question is asked while the write is under way. The
    // -1 is turned into a valid answer, and the check on Questions() then shows whether anything
    // was asked.
    QuestionCapture questions(answer < 0 ? 0 : answer);
    QVERIFY(doc.OpenDocumentFile((fixture.Image() + "::BANK.ARR").c_str()));
    const Bytes other = Renamed(SampleBank(), otherRecord, "Other");
    fixture.Put(other, "BANK.ARR");

    QCOMPARE(static_cast<int>(RenameSwingJazz(doc)), outcome);
    QCOMPARE(questions.Questions().empty(), !asked);
    // The other program's bank is the base, with record 1 set to the name that should win. When
    // the file's record is kept that name is "Other" already, so the expected bytes are exactly
    // what the other program wrote.
    const Bytes expected = Renamed(other, 1, finalName1.toStdString());
    QVERIFY(fixture.Get("BANK.ARR") == expected);
    fixture.CheckClean();
    // The window shows what the image holds.
    QCOMPARE(doc.GetRecordName(1), finalName1.toStdString());
    QCOMPARE(doc.GetRecordName(2), std::string(otherRecord == 2 ? "Other" : "Polka"));
    // After a merge or a kept file the document must count the image as read; otherwise its next
    // look would report its own result as a foreign change.
    QCOMPARE(doc.FollowBankOnDisk(), CTavrelDoc::DiskChange::kNone);
}

void TestImageBanks::imageIsFollowed()
{
    ImageFixture fixture;
    CTavrelDoc doc;
    MessageCapture messages;
    QVERIFY(doc.OpenDocumentFile((fixture.Image() + "::BANK.ARR").c_str()));
    // The bank has no path of its own on the host's file system, so the image file is what has to
    // be watched.
    QCOMPARE(doc.WatchedPath(), fixture.Image());

    fixture.Put(Renamed(SampleBank(), 0, "Changed"), "BANK.ARR");
    // With no edit of its own at stake the document takes over the new contents without asking or
    // telling.
    QCOMPARE(doc.FollowBankOnDisk(), CTavrelDoc::DiskChange::kReread);
    QCOMPARE(doc.GetRecordName(0), std::string("Changed"));
    QVERIFY(messages.Messages().empty());

    // The bank taken out of the image: told once, nothing written, opened again when back.
    QCOMPARE(ImageTool(fixture.Dir(), {"mdel", "-i", fixture.Image(), "::BANK.ARR"}).nStatus, 0);
    QCOMPARE(doc.FollowBankOnDisk(), CTavrelDoc::DiskChange::kRemoved);
    QCOMPARE(static_cast<int>(messages.Messages().size()), 1);
    QVERIFY(messages.Messages().front().find(fixture.Image() + "::BANK.ARR") != std::string::npos);
    // The edit must fail and not bring the bank back: the empty result of Get on the next line
    // shows that no file of that name was made.
    QCOMPARE(RenameSwingJazz(doc), CTavrelDoc::StoreOutcome::kFailed);
    QVERIFY(fixture.Get("BANK.ARR").empty());
    fixture.Put(SampleBank(), "BANK.ARR");
    // The document kept its path while the bank was gone, so the same window picks it up again
    // with its three records.
    QCOMPARE(doc.FollowBankOnDisk(), CTavrelDoc::DiskChange::kReread);
    QCOMPARE(doc.m_nNameCount, 3);
    fixture.CheckClean();
}

void TestImageBanks::saveAsLeavesTheImage()
{
    ImageFixture fixture;
    CTavrelDoc doc;
    MessageCapture messages;
    QVERIFY(doc.OpenDocumentFile((fixture.Image() + "::BANK.ARR").c_str()));
    QCOMPARE(RenameSwingJazz(doc), CTavrelDoc::StoreOutcome::kStored);
    const Bytes edited = Renamed(SampleBank(), 1, "Bossa Nova");
    // Save writes nothing more: the image holds every edit.
    QVERIFY(doc.SaveDocument(doc.GetPathName().c_str()));
    // Taken after the rename and the plain Save, so any later difference can come only from the
    // edits made after Save As.
    const Bytes imageBefore = ReadFile(fixture.Image());

    const std::string strPlain = fixture.Dir().Path("plain.arr");
    QVERIFY(doc.SaveDocument(strPlain.c_str()));
    QVERIFY(ReadFile(strPlain) == edited);
    // Saving under a plain path moves the document there. Title, bank path and the target of later
    // edits all follow.
    QVERIFY(!doc.InImage());
    QCOMPARE(doc.GetTitle(), std::string("plain.arr"));
    QCOMPARE(doc.GetBankPath(), strPlain);
    // Later edits go into the plain file; the image is left as it was.
    std::vector<RecordChange> changes = {RenameChange(edited, 0, "Samba")};
    QCOMPARE(doc.WriteEdit("rename Reggae Beach", changes, CTavrelDoc::ConflictRule::kAsk),
             CTavrelDoc::StoreOutcome::kStored);
    QVERIFY(ReadFile(strPlain) == Renamed(edited, 0, "Samba"));
    QVERIFY(ReadFile(fixture.Image()) == imageBefore);

    // And back into an image under another name.
    const std::string strInto = fixture.Image() + "::COPY.ARR";
    QVERIFY(doc.SaveDocument(strInto.c_str()));
    QVERIFY(doc.InImage());
    QCOMPARE(doc.GetTitle(), std::string("COPY.ARR in disk.img"));
    // The copy carries both renames, while BANK.ARR has just the first, because the second was
    // made when the document lived in the plain file.
    QVERIFY(fixture.Get("COPY.ARR") == Renamed(edited, 0, "Samba"));
    QVERIFY(fixture.Get("BANK.ARR") == edited);
    fixture.CheckClean();
    QVERIFY(messages.Messages().empty());
}

void TestImageBanks::chooserListsBanksByKeyboard()
{
    ImageFixture fixture;
    std::vector<tavrel::image::ImageEntry> entries;
    tavrel::image::ImageError error;
    QVERIFY(tavrel::image::ListImage(fixture.Image(), entries, error));
    // One round ends with Return and one with Escape, each with a new dialog, so the second starts
    // again from the first entry.
    for (const bool bAccept : {true, false})
    {
        ImageChooser chooser(QString::fromStdString(fixture.Image()), entries);
        // The banks only, in their order on disk; the text file is not offered.
        QCOMPARE(chooser.List()->count(), 2);
        QVERIFY(chooser.List()->item(0)->text().startsWith("BANK.ARR"));
        QVERIFY(chooser.List()->item(0)->text().contains("3"));
        QVERIFY(!chooser.List()->accessibleName().isEmpty());
        // The first bank is chosen from the start, so Return alone would open it; the Down key
        // below then shows that the choice follows the list.
        QCOMPARE(chooser.ChosenName(), QString("BANK.ARR"));
        chooser.show();
        // Focus and key events need a window that is really on the screen, so nothing is sent
        // before this.
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
        QCOMPARE(QApplication::focusWidget(), chooser.List());
        QTest::keyClick(chooser.List(), Qt::Key_Down);
        QCOMPARE(chooser.ChosenName(), QString("My Long Bank.arr"));
        QTest::keyClick(chooser.List(), bAccept ? Qt::Key_Return : Qt::Key_Escape);
        QCOMPARE(chooser.result(), bAccept ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }
    // A path with two colons and a name already says which bank is meant; the image's path alone
    // does not.
    QVERIFY(IsWholeImage(QString::fromStdString(fixture.Image())));
    QVERIFY(!IsWholeImage(QString::fromStdString(fixture.Image() + "::BANK.ARR")));
}

void TestImageBanks::chooserTellsOfImagesWithoutBanks_data()
{
    QTest::addColumn<bool>("fat");
    QTest::newRow("no bank on the disk") << true;
    QTest::newRow("not a FAT image") << false;
}

void TestImageBanks::chooserTellsOfImagesWithoutBanks()
{
    QFETCH(bool, fat);
    TempDir dir;
    const std::string strImage = dir.Path("empty.img");
    if (fat)
        QCOMPARE(FormatImage(dir, strImage, 720).nStatus, 0);
    else
        WriteFile(strImage, Bytes(4096, 0x5a));
    MessageCapture messages;
    // With nothing to choose from, the call has to return by itself after one message. No key is
    // sent here that could close a list.
    QVERIFY(ChooseBankInImage(nullptr, QString::fromStdString(strImage)).isEmpty());
    QCOMPARE(static_cast<int>(messages.Messages().size()), 1);
    QVERIFY(messages.Messages().front().find(strImage) != std::string::npos);
}

void TestImageBanks::recentListKeepsTheName()
{
    ImageFixture fixture;
    const QString strFolder = QString::fromStdString(fixture.Dir().Root());
    // The current folder belongs to the whole process and is changed here to give the relative
    // path a meaning.
    const QString strOld = QDir::currentPath();
    QVERIFY(QDir::setCurrent(strFolder));
    RecentFileList recent(4);
    recent.Add("./disk.img::BANK.ARR");
    const QString strNormal = recent.Files().value(0);
    // Put back before the comparison, because a failing QCOMPARE leaves the function at once and
    // later cases would then run from a folder that is gone.
    QDir::setCurrent(strOld);
    // The part before the colons becomes absolute and has its links resolved, as for any other
    // file, while the bank's name is kept as it is.
    QCOMPARE(strNormal, QFileInfo(strFolder + "/disk.img").canonicalFilePath() + "::BANK.ARR");
}

void TestImageBanks::undoReachesTheImage()
{
    ImageFixture fixture;
    CTavrelDoc doc;
    MessageCapture messages;
    QVERIFY(doc.OpenDocumentFile((fixture.Image() + "::bank.arr").c_str()));
    QCOMPARE(RenameSwingJazz(doc), CTavrelDoc::StoreOutcome::kStored);
    // The argument picks the direction, here and in RevertFromHistory: false stands for undo, true
    // for redo.
    QCOMPARE(doc.HistoryUndoText(false), std::string("Undo rename Swing Jazz"));
    QVERIFY(doc.CanRevertToOpened());
    QVERIFY(doc.RevertFromHistory(false));
    QVERIFY(fixture.Get("BANK.ARR") == SampleBank());
    QCOMPARE(doc.GetRecordName(1), std::string("Swing Jazz"));
    QCOMPARE(doc.HistoryUndoText(true), std::string("Redo rename Swing Jazz"));
    QVERIFY(doc.RevertFromHistory(true));
    QVERIFY(fixture.Get("BANK.ARR") == Renamed(SampleBank(), 1, "Bossa Nova"));
    fixture.CheckClean();
    // The text is chosen by a condition because element 0 must not be read from an empty list,
    // which is what a passing run has.
    QVERIFY2(messages.Messages().empty(),
             messages.Messages().empty() ? "" : messages.Messages()[0].c_str());
}

// An undo whose image rebuild fails (another program changed the image meanwhile) is told, and
// leaves the step still to undo: the next Undo reverts it in the image as it is now.
void TestImageBanks::undoTheImageDidNotTakeIsStillToUndo()
{
    ImageFixture fixture;
    CTavrelDoc doc;
    MessageCapture messages;
    QVERIFY(doc.OpenDocumentFile((fixture.Image() + "::BANK.ARR").c_str()));
    QCOMPARE(RenameSwingJazz(doc), CTavrelDoc::StoreOutcome::kStored);
    // The new file leaves the bank itself alone. It is the image as a whole that no longer matches
    // what the document last saw.
    fixture.Put(Bytes{'o', 't', 'h', 'e', 'r'}, "OTHER.TXT");
    const Bytes changed = ReadFile(fixture.Image());
    QVERIFY(!doc.RevertFromHistory(false));
    QCOMPARE(static_cast<int>(messages.Messages().size()), 1);
    QVERIFY2(messages.Messages().front().find("another program changed the image") !=
                 std::string::npos,
             messages.Messages().front().c_str());
    QVERIFY(ReadFile(fixture.Image()) == changed);
    QCOMPARE(doc.HistoryUndoText(false), std::string("Undo rename Swing Jazz"));
    QVERIFY(doc.RevertFromHistory(false));
    QVERIFY(fixture.Get("BANK.ARR") == SampleBank());
    // The second undo rebuilds the image with the other program's file in it, rather than from the
    // older contents.
    QVERIFY(fixture.Get("OTHER.TXT") == (Bytes{'o', 't', 'h', 'e', 'r'}));
    QCOMPARE(doc.GetRecordName(1), std::string("Swing Jazz"));
    fixture.CheckClean();
}

void TestImageBanks::fullImageKeepsWhatItHolds()
{
    ImageFixture fixture;
    // Another file takes all but a few bytes of the free space.
    const ToolResult listing = ImageTool(fixture.Dir(), {"mdir", "-i", fixture.Image(), "::"});
    // mdir groups digits with spaces, so "1 234 567 bytes free" is captured with its gaps, which
    // are removed before the conversion to give 1234567.
    const QRegularExpressionMatch free =
        QRegularExpression("([0-9 ]+) bytes free").match(QString::fromStdString(listing.strOut));
    QVERIFY2(free.hasMatch(), listing.strOut.c_str());
    const long long nFree = free.captured(1).remove(' ').toLongLong();
    QVERIFY(nFree > 1024);
    // Space in FAT is handed out in whole clusters of at least 512 bytes. A file 100 bytes short
    // of the free space therefore takes the last cluster as well and leaves none for the bank to
    // grow into.
    fixture.Put(Bytes(static_cast<std::size_t>(nFree - 100), 0x42), "FILL.BIN");
    const Bytes before = ReadFile(fixture.Image());

    CTavrelDoc doc;
    MessageCapture messages;
    QVERIFY(doc.OpenDocumentFile((fixture.Image() + "::BANK.ARR").c_str()));
    std::vector<std::vector<unsigned char>> current;
    WriteReport report;
    QVERIFY(doc.ReadAllRecords(current, report));
    std::vector<std::vector<unsigned char>> grown = current;
    // Forty more records of 164 bytes add 6560 bytes, far more than the slack at the end of the
    // bank's last cluster is meant to cover.
    for (int i = 0; i < 40; ++i)
        grown.push_back(current.front());
    // The first list is the wanted contents and the second the contents as read.
    QVERIFY(!doc.ReshapeEdit("insert copies", grown, current));
    QCOMPARE(static_cast<int>(messages.Messages().size()), 1);
    QVERIFY2(messages.Messages().front().find("nothing was written") != std::string::npos,
             messages.Messages().front().c_str());
    // The image is as it was, and the window shows what it holds.
    QVERIFY(ReadFile(fixture.Image()) == before);
    // Both counts must have stayed at 3; a window that had already taken over the grown list would
    // show 43.
    QCOMPARE(doc.m_nNameCount, 3);
    QCOMPARE(doc.RecordCount(), 3);
    fixture.CheckClean();
    // An edit that fits still goes in.
    QCOMPARE(RenameSwingJazz(doc), CTavrelDoc::StoreOutcome::kStored);
    QVERIFY(fixture.Get("BANK.ARR") == Renamed(SampleBank(), 1, "Bossa Nova"));
}

void TestImageBanks::readOnlyImageIsShownNotWritten()
{
    // The image and its folder belong to root; the editor runs as "nobody", who may read them.
    ImageFixture fixture;
    // The other user needs to enter the folder and read the image, but must get no right to write
    // to either.
    QVERIFY(::chmod(fixture.Dir().Root().c_str(), 0755) == 0);
    QVERIFY(::chmod(fixture.Image().c_str(), 0644) == 0);
    const Bytes before = ReadFile(fixture.Image());
    std::string strWhyNot;
    // The steps run under another user and report back by a plain number, where a QVERIFY would
    // just return without one. 1 is a failed opening, 2 a rename that did not fail, 3 a missing
    // message, 4 a changed name, and 0 means that all went well.
    const int nResult = tavrel::test::RunAsNobody(
        [&fixture] {
            CTavrelDoc doc;
            MessageCapture messages;
            // (The history, a folder of root's, may not open for this user: that is told too.)
            if (!doc.OpenDocumentFile((fixture.Image() + "::BANK.ARR").c_str()) ||
                doc.GetRecordName(1) != "Swing Jazz")
                return 1;
            // Opening may already have brought a message about the history, so the refusal is
            // counted from here.
            const std::size_t nBefore = messages.Messages().size();
            if (RenameSwingJazz(doc) != CTavrelDoc::StoreOutcome::kFailed)
                return 2;
            // Told, and shown what the image holds.
            if (messages.Messages().size() != nBefore + 1 ||
                messages.Messages().back().find("nothing was written") == std::string::npos)
                return 3;
            return doc.GetRecordName(1) == "Swing Jazz" ? 0 : 4;
        },
        strWhyNot);
    // A negative result means that the steps could not be run as that user. The case is then
    // skipped with the reason, not failed.
    if (nResult < 0)
        QSKIP(strWhyNot.c_str());
    QCOMPARE(nResult, 0);
    QVERIFY(ReadFile(fixture.Image()) == before);
}

// Makes the program's main with a QApplication. The generated file included after it is needed
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestImageBanks)
#include "test_image_banks.moc"
