// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/editor/tavrel_doc.h"
#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/bank_writer.h"
#include "tests/app/app_test_support.h"
#include "tests/app/rerun_as_nobody.h"
#include "tests/support/bank_builder.h"

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::EntriesOf;
using tavrel::test::InodeOf;
using tavrel::test::KorgHeader;
using tavrel::test::MessageCapture;
using tavrel::test::OpenHandlesOf;
using tavrel::test::ReadFile;
using tavrel::test::RerunAsNobody;
using tavrel::test::TempDir;
using tavrel::test::WriteFile;

namespace
{

// The size is passed explicitly because a bank may hold zero bytes, at which a conversion from a
// plain C string would stop. The result is a copy of its own, so the builder's buffer may go away
// once a row is added.
QByteArray ToByteArray(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// Undoes ToByteArray for a row's file column, so that the bytes Write puts on disk are the ones
// the builder made.
Bytes ToBytes(const QByteArray& bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

// Returns the full path, ready for an open or a save. A failed write ends the whole test program
// through qFatal, because the QCOMPARE and QVERIFY macros leave by a plain return and cannot be
// used in a function that returns a string.
std::string Write(const TempDir& dir, const std::string& strName, const Bytes& bytes)
{
    const std::string strPath = dir.Path(strName);
    if (!WriteFile(strPath, bytes))
        qFatal("cannot write %s", strPath.c_str());
    return strPath;
}

// The name field of record nRecord as it lies in a bank of layout 164.
std::string Name164(const Bytes& file, int nRecord)
{
    // Records lie back to back behind the bank header, so record n starts at the header size plus
    // n record sizes, and the name is the first field in it. There is no bounds check: the file
    // passed in must reach to the end of the record's name field.
    const tavrel::test::oracle::RecordMap& map = tavrel::test::oracle::kRecord164;
    const auto nAt =
        static_cast<std::size_t>(tavrel::test::oracle::kBankHeaderSize + map.nSize * nRecord);
    // The name ends at its first zero byte or at the field's width, whichever comes first, so a
    // name that fills the field needs no terminator and bytes after a terminator are left out.
    return std::string(reinterpret_cast<const char*>(file.data() + nAt),
                       strnlen(reinterpret_cast<const char*>(file.data() + nAt),
                               static_cast<std::size_t>(map.nNameWidth)));
}

// The ways a save can name its target. The first three lead to the open bank itself, the rest to
// some other file. A plain enum converts to int, which is how the values travel through the
// "target" column; NewFile is handled by the default branch of the switch in saveCopiesBank.
enum SaveTarget
{
    SameSpelling,
    OtherSpelling,
    HardLink,
    SymbolicLink,
    ExistingFile,
    NewFile,
};

// The points at which a save can fail: before the target can be reached, at a folder that takes no
// new entry, and in the middle of writing. The same checks follow each of them, since the outcome
// for the user must not depend on how far the save got.
enum SaveFailure
{
    MissingFolder,
    ReadOnlyFolder,
    WriteFailsPartWay,
};

} // namespace

// Qt Test runs each private slot as a test and calls it once for every row of the slot with the
// same name and "_data" behind it. The tests share no state: each makes its own temporary folder
// and its own document, and reads the document's public fields directly to see what an open or a
// save left behind.
class TestTavrelDoc : public QObject
{
    Q_OBJECT

private slots:
    void openListsNames_data();
    void openListsNames();
    void refusedFileShowsMessage_data();
    void refusedFileShowsMessage();
    void reopenReleasesEarlierBank();
    void korgFileOfType4AfterBank();
    void newDocumentReleasesBank();
    void saveCopiesBank_data();
    void saveCopiesBank();
    void saveCopiesStoredRecordsAndBankMovesToCopy();
    void saveFollowsOnlyTrustedLinks_data();
    void saveFollowsOnlyTrustedLinks();
    void failedSaveKeepsTargetAndName_data();
    void failedSaveKeepsTargetAndName();
    void saveOntoWhatIsNotAFileIsRefused_data();
    void saveOntoWhatIsNotAFileIsRefused();
    void ownWritesAreNotTakenForOutsideChanges_data();
    void ownWritesAreNotTakenForOutsideChanges();
};

// The "count" column is what m_nNameCount must be after the open, and "names" holds the names as
// raw bytes. The rows set what the header claims against what the file really holds; the smaller
// of the two wins.
void TestTavrelDoc::openListsNames_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<QByteArray>>("names");

    // The second name holds bytes above 0x7F that are not valid UTF-8, so any conversion on the
    // way would change them. The third is 16 bytes long and has to come back whole, with nothing
    // cut off or added.
    QTest::newRow("layout 164") << ToByteArray(BankBuilder(164)
                                                   .AddRecord("Pop 1")
                                                   .AddRecord("\xE9t\xE9 & co")
                                                   .AddRecord("Sixteen chars!!!")
                                                   .Build())
                                << 3
                                << QList<QByteArray>{"Pop 1", "\xE9t\xE9 & co", "Sixteen chars!!!"};
    QTest::newRow("layout 131")
        << ToByteArray(BankBuilder(131).AddRecord("Ballad").AddRecord("TenLetters").Build()) << 2
        << QList<QByteArray>{"Ballad", "TenLetters"};
    // Every record the file holds has its name, beyond the first 64 too; records the header
    // counts but the file does not hold have none.
    BankBuilder full(164);
    // Built in step with the records, so that position i of the list is the name of record i, from
    // Rec0 to Rec254.
    QList<QByteArray> fullNames;
    for (int i = 0; i < 255; ++i)
    {
        full.AddRecord("Rec" + std::to_string(i));
        fullNames << "Rec" + QByteArray::number(i);
    }
    QTest::newRow("255 records") << ToByteArray(full.Build()) << 255 << fullNames;
    // The header promises 100 records, but the file ends after two, so the expected count is 2 and
    // not 100.
    QTest::newRow("count 100, two records held")
        << ToByteArray(BankBuilder(164).Count(100).AddRecord("A").AddRecord("B").Build()) << 2
        << QList<QByteArray>{"A", "B"};
    // A count of two hundred million in a file of two records reads two names, not the count.
    QTest::newRow("layout 131, a count far beyond the file")
        << ToByteArray(
               BankBuilder(131).CountValue131(2000000000).AddRecord("A").AddRecord("B").Build())
        << 2 << QList<QByteArray>{"A", "B"};
    // 32 + 164 + 100 = 296 bytes leave the header, all of record A and only 100 of the 164 bytes
    // of record B. A record that is not there in full is not listed, so the count is 1.
    QTest::newRow("a record cut short")
        << ToByteArray(
               BankBuilder(164).AddRecord("A").AddRecord("B").TruncateTo(32 + 164 + 100).Build())
        << 1 << QList<QByteArray>{"A"};
    // Here the header is the smaller side: a record lies in the file, but with a count of 0 its
    // name must not show up.
    QTest::newRow("count 0") << ToByteArray(BankBuilder(164).Count(0).AddRecord("Hidden").Build())
                             << 0 << QList<QByteArray>{};
    // The stored value -15 comes out as a count of -1, a tenth of it with the fraction dropped
    // towards zero. The open still succeeds and no name is read, so code that loops up to
    // m_nNameCount has to cope with a negative value.
    QTest::newRow("negative count")
        << ToByteArray(BankBuilder(131).CountValue131(-15).AddRecord("Hidden").Build()) << -1
        << QList<QByteArray>{};
}

// Writes the row's bytes to a real file and opens it. Every row must open with result 1, even
// those whose header and contents disagree, because a wrong count alone is no reason to refuse a
// bank.
void TestTavrelDoc::openListsNames()
{
    QFETCH(QByteArray, file);
    QFETCH(int, count);
    QFETCH(QList<QByteArray>, names);

    TempDir dir;
    const std::string strPath = Write(dir, "bank.arr", ToBytes(file));
    // Made before the document, so that a message shown at any point of the open is caught.
    MessageCapture messages;
    CTavrelDoc doc;
    QCOMPARE(doc.OnOpenDocument(strPath.c_str()), 1);
    QCOMPARE(doc.m_nNameCount, count);
    // The bank object stays even when the count is 0 or -1; an empty bank is still an open bank.
    QVERIFY(doc.m_pArrangementFile != nullptr);
    // For a count of 0 or -1 the loop does not run at all, and the checks on the count and on the
    // bank object carry the row.
    for (int i = 0; i < count; ++i)
        QCOMPARE(QByteArray::fromStdString(doc.GetRecordName(i)),
                 i < names.size() ? names[i] : QByteArray());
    QVERIFY(messages.Messages().empty());
}

// The "keepsBankObject" column tells two kinds of refusal apart. A file whose header is not
// accepted as a bank's leaves m_pArrangementFile null, while one that passes that test and fails
// on reading leaves a bank object with no names.
void TestTavrelDoc::refusedFileShowsMessage_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("keepsBankObject");

    QTest::newRow("not a KORG file")
        << QByteArray("just some text, long enough for a header") << false;
    // Only the letter case of the magic differs from an accepted header, so the comparison has to
    // be case-sensitive.
    QTest::newRow("lower-case magic") << ToByteArray(KorgHeader('I', 3, 0, "korg")) << false;
    QTest::newRow("model code 5") << ToByteArray(KorgHeader('5', 3)) << false;
    // Cut to 20 bytes, the file still identifies itself as a bank but ends inside the bank header.
    // The bank object therefore exists by the time the reading fails.
    QTest::newRow("short bank header")
        << ToByteArray(BankBuilder(164).AddRecord("A").TruncateTo(20).Build()) << true;
}

// A refused file must give result 0, one message and no names, whichever stage refused it.
void TestTavrelDoc::refusedFileShowsMessage()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, keepsBankObject);

    TempDir dir;
    Write(dir, "refused.arr", ToBytes(file));
    // The message repeats the path exactly as it was passed, however it is spelled.
    const std::string strPassed = dir.Root() + "/./refused.arr";
    MessageCapture messages;
    CTavrelDoc doc;
    QCOMPARE(doc.OnOpenDocument(strPassed.c_str()), 0);
    // The whole list is compared, so a second message for the same failure, for instance one from
    // the base open on top of the document's own, fails the test as well.
    QCOMPARE(messages.Messages(),
             std::vector<std::string>{"Unable to open Arrangment file " + strPassed});
    // Must be 0 even when the bank object was kept, so that nothing tries to list records of a
    // refused file.
    QCOMPARE(doc.m_nNameCount, 0);
    QCOMPARE(doc.m_pArrangementFile != nullptr, keepsBankObject);
}

// Follows one document through a series of opens and counts the descriptors held on each file. An
// earlier bank has to be let go completely, because a descriptor left behind would keep the old
// file in use without any visible sign.
void TestTavrelDoc::reopenReleasesEarlierBank()
{
    TempDir dir;
    const std::string strFirst = BankBuilder(164).AddRecord("First").WriteTo(dir, "first.arr");
    const std::string strSecond = BankBuilder(131).AddRecord("Second").WriteTo(dir, "second.arr");
    const std::string strMissing = dir.Path("missing.arr");
    MessageCapture messages;
    CTavrelDoc doc;

    QCOMPARE(doc.OnOpenDocument(strFirst.c_str()), 1);
    // The registry's and the bank file's, one descriptor: the bank reads through the stream
    // the registry identified the file on.
    QCOMPARE(OpenHandlesOf(strFirst), 1);
    QCOMPARE(doc.OnOpenDocument(strSecond.c_str()), 1);
    // The first file loses both users of its descriptor, the bank and the registry, as soon as the
    // second one is open.
    QCOMPARE(OpenHandlesOf(strFirst), 0);
    QCOMPARE(OpenHandlesOf(strSecond), 1);
    QCOMPARE(doc.m_strNames[0], std::string("Second"));

    // The bank goes before the base open, which fails here with a message of its own.
    QCOMPARE(doc.OnOpenDocument(strMissing.c_str()), 0);
    // The bank object is gone, as the next check shows, so the one descriptor left is the
    // registry's: the failed open did not replace the registered file.
    QCOMPARE(OpenHandlesOf(strSecond), 1);
    QVERIFY(doc.m_pArrangementFile == nullptr);
    QCOMPARE(doc.m_nNameCount, 0);
    QCOMPARE(messages.Messages().size(), std::size_t(1));
    // These two checks tell whose message it is. It names the missing path, but lacks the wording
    // the document uses when it refuses a bank itself.
    QVERIFY(messages.Messages()[0].find(strMissing) != std::string::npos);
    QVERIFY(messages.Messages()[0].find("Arrangment") == std::string::npos);

    // A failed open must leave the document usable: the next one starts afresh and brings back the
    // first bank's names.
    QCOMPARE(doc.OnOpenDocument(strFirst.c_str()), 1);
    QCOMPARE(doc.m_nNameCount, 1);
    QCOMPARE(doc.m_strNames[0], std::string("First"));
}

// Opens a good bank first, so that names and a bank object from it exist when the second file is
// refused. Without that first step the test could not show that the old name is cleared.
void TestTavrelDoc::korgFileOfType4AfterBank()
{
    TempDir dir;
    const std::string strBank = BankBuilder(131).AddRecord("Bank").WriteTo(dir, "bank.arr");
    const std::string strOther = Write(dir, "type4.arr", KorgHeader('I', 4));
    MessageCapture messages;
    CTavrelDoc doc;
    QCOMPARE(doc.OnOpenDocument(strBank.c_str()), 1);
    QCOMPARE(doc.OnOpenDocument(strOther.c_str()), 0);
    QCOMPARE(messages.Messages(),
             std::vector<std::string>{"Unable to open Arrangment file " + strOther});
    QCOMPARE(doc.m_nNameCount, 0);
    // A bank file object was made, of the type 4 file's layout, and refused the file.
    QVERIFY(doc.m_pArrangementFile != nullptr);
    // The object belongs to the refused file and not to the earlier bank, which held one record
    // and would report 1.
    QCOMPARE(doc.m_pArrangementFile->GetCount(), 0);
}

// Starting a new document has to undo all that an open set: the bank object, the names, the path
// and the title.
void TestTavrelDoc::newDocumentReleasesBank()
{
    TempDir dir;
    const std::string strBank = BankBuilder(164).AddRecord("Kept?").WriteTo(dir, "bank.arr");
    CTavrelDoc doc;
    QCOMPARE(doc.OpenDocumentFile(strBank.c_str()), 1);
    // The title is the file name without its folder; NewDocument has to put "Untitled" in its
    // place.
    QCOMPARE(doc.GetTitle(), std::string("bank.arr"));

    QCOMPARE(doc.NewDocument(), 1);
    QVERIFY(doc.m_pArrangementFile == nullptr);
    QCOMPARE(doc.m_nNameCount, 0);
    QVERIFY(doc.m_strNames.empty());
    // Asking for a record that does not exist gives an empty string. The list of names is empty
    // here, so the index must be checked before it is used.
    QCOMPARE(doc.GetRecordName(0), std::string());
    QCOMPARE(OpenHandlesOf(strBank), 1); // only the registry's
    QCOMPARE(doc.GetPathName(), std::string());
    QCOMPARE(doc.GetTitle(), std::string("Untitled"));
}

// In the "sameFile" rows the target leads to the bank that is already open. The "entriesAfter"
// column lists everything the folder may hold afterwards, so any helper file that a save leaves
// behind makes the row fail.
void TestTavrelDoc::saveCopiesBank_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("sameFile");
    QTest::addColumn<QStringList>("entriesAfter");

    QTest::newRow("same spelling") << int(SameSpelling) << true << QStringList{"bank.arr"};
    QTest::newRow("other spelling") << int(OtherSpelling) << true << QStringList{"bank.arr"};
    QTest::newRow("hard link") << int(HardLink) << true << QStringList{"bank.arr", "link.arr"};
    // The save goes through the link: other.arr receives the bank, and link.arr stays a link, so
    // all three names remain.
    QTest::newRow("symbolic link to another file")
        << int(SymbolicLink) << false << QStringList{"bank.arr", "link.arr", "other.arr"};
    // The old file is longer than the bank, so a save that wrote over it without shortening it
    // would leave old bytes at the end and fail the comparison.
    QTest::newRow("existing longer file")
        << int(ExistingFile) << false << QStringList{"bank.arr", "old.arr"};
    QTest::newRow("new file") << int(NewFile) << false << QStringList{"bank.arr", "copy.arr"};
}

// Saves the open bank to each kind of target. In every row the target must end up with the bank's
// exact bytes and the bank itself must be unchanged, which matters most where both are one file:
// truncating the target first would destroy the source.
void TestTavrelDoc::saveCopiesBank()
{
    QFETCH(int, target);
    QFETCH(bool, sameFile);
    QFETCH(QStringList, entriesAfter);

    TempDir dir;
    const std::string strBank =
        BankBuilder(164).AddRecord("One").AddRecord("Two").WriteTo(dir, "bank.arr");
    const Bytes original = ReadFile(strBank);
    std::string strTarget;
    switch (target)
    {
    case SameSpelling:
        strTarget = strBank;
        break;
    case OtherSpelling:
        // The added "/./" leads to the same file by a different text, so comparing the two paths
        // as strings is not enough to recognise it.
        strTarget = dir.Root() + "/./bank.arr";
        break;
    case HardLink:
        strTarget = dir.Path("link.arr");
        // A hard link gives the same inode a second name. No rewriting of the path can reveal
        // this; only the file's identity can.
        QCOMPARE(link(strBank.c_str(), strTarget.c_str()), 0);
        break;
    case SymbolicLink:
        strTarget = dir.Path("link.arr");
        Write(dir, "other.arr", Bytes(3000, 'x'));
        // The link's text is relative and is resolved from the folder the link lies in, not from
        // the working directory of the test.
        QCOMPARE(symlink("other.arr", strTarget.c_str()), 0);
        break;
    case ExistingFile:
        strTarget = Write(dir, "old.arr", Bytes(3000, 'x'));
        break;
    default:
        strTarget = dir.Path("copy.arr");
        break;
    }
    // Has to be read before the save. For a new file there is nothing to look up yet, but the
    // value is used only in the rows where the target is the open bank.
    const ino_t nTargetInode = InodeOf(strTarget);

    MessageCapture messages;
    CTavrelDoc doc;
    QCOMPARE(doc.OpenDocumentFile(strBank.c_str()), 1);
    QCOMPARE(doc.SaveDocument(strTarget.c_str()), 1);

    QVERIFY(messages.Messages().empty());
    QCOMPARE(ReadFile(strTarget), original);
    QCOMPARE(ReadFile(strBank), original);
    if (sameFile)
        QCOMPARE(InodeOf(strTarget), nTargetInode); // nothing was copied or replaced
    // is_symlink looks at the name itself without following it. Renaming a finished copy straight
    // onto the link's name would have turned it into a regular file.
    if (target == SymbolicLink)
        QVERIFY(std::filesystem::is_symlink(strTarget));
    QCOMPARE(EntriesOf(dir.Root()), entriesAfter); // no temporary file is left behind
    // The document keeps the path as it was given, so the "/./" spelling and the link's name come
    // back unresolved.
    QCOMPARE(doc.GetPathName(), strTarget);
}

// Edits stored in the bank must be in the copy, and after the save the document must work on the
// copy alone. The test stores one edit before the save and one after it, then looks for each in
// the files themselves.
void TestTavrelDoc::saveCopiesStoredRecordsAndBankMovesToCopy()
{
    TempDir dir;
    const std::string strBank =
        BankBuilder(164).AddRecord("One").AddRecord("Two").WriteTo(dir, "bank.arr");
    const std::string strCopy = dir.Path("copy.arr");
    CTavrelDoc doc;
    QCOMPARE(doc.OpenDocumentFile(strBank.c_str()), 1);
    CArrangementFile* pBank = doc.m_pArrangementFile;
    // Load brings a record into the bank's working record, SetName changes it there, and Store
    // puts it back under the same index. Until Store is called the edit is not part of what a save
    // copies.
    QVERIFY(pBank->Load(1));
    pBank->GetRecord()->SetName("Renamed");
    QVERIFY(pBank->Store(1));

    QCOMPARE(doc.SaveDocument(strCopy.c_str()), 1);
    QCOMPARE(Name164(ReadFile(strCopy), 1), std::string("Renamed"));

    // The bank is opened again on the copy, as an open does: the title, the path and every
    // later edit name the same file, and the first file is no longer held.
    QCOMPARE(doc.GetBankPath(), strCopy);
    QCOMPARE(doc.GetTitle(), std::string("copy.arr"));
    QCOMPARE(doc.m_nNameCount, 2);
    QCOMPARE(doc.m_strNames[1], std::string("Renamed"));
    QCOMPARE(OpenHandlesOf(strBank), 0);
    // The pointer has to be fetched again, because the save opened the bank anew on the copy and
    // the object from before may no longer exist.
    pBank = doc.m_pArrangementFile;
    QVERIFY(pBank->Load(0));
    pBank->GetRecord()->SetName("Later");
    QVERIFY(pBank->Store(0));
    QCOMPARE(Name164(ReadFile(strCopy), 0), std::string("Later"));
    // The later edit went to record 0 of the copy. The first file still says "One" there, which
    // shows that the two no longer share anything.
    QCOMPARE(Name164(ReadFile(strBank), 0), std::string("One"));
}

// A link is refused only when two things come together: it belongs to another user and it lies in
// a sticky folder that everyone may write to. Either one alone is accepted, as the first and third
// rows show. The last row adds that each link on the way counts, not just the one the user named.
void TestTavrelDoc::saveFollowsOnlyTrustedLinks_data()
{
    QTest::addColumn<bool>("othersLink"); // the link belongs to another user ("nobody")
    QTest::addColumn<bool>("shared");     // it lies in a sticky folder everyone may write to
    QTest::addColumn<bool>("chained");    // saved to the user's own link that leads to it
    QTest::addColumn<bool>("followed");
    QTest::newRow("own link, shared sticky folder") << false << true << false << true;
    QTest::newRow("another user's link, shared sticky folder") << true << true << false << false;
    QTest::newRow("another user's link, private folder") << true << false << false << true;
    QTest::newRow("own link to own link, shared sticky folder") << false << true << true << true;
    QTest::newRow("own link to another user's link, shared sticky folder")
        << true << true << true << false;
}

// Builds the link, its folder and, for the chained rows, a second link in front of it, then saves
// to the outermost name. Whatever the outcome, the links themselves must survive.
void TestTavrelDoc::saveFollowsOnlyTrustedLinks()
{
    QFETCH(bool, othersLink);
    QFETCH(bool, shared);
    QFETCH(bool, chained);
    QFETCH(bool, followed);
    // Only the rows that need another owner are skipped for an ordinary user; the rows with the
    // user's own links still run.
    if (othersLink && geteuid() != 0)
        QSKIP("giving a link to another user takes root");

    TempDir dir;
    const std::string strBank =
        BankBuilder(164).AddRecord("One").AddRecord("Two").WriteTo(dir, "bank.arr");
    // A file of the user's that a planted link points to.
    const std::string strVictim = Write(dir, "victim.arr", Bytes(300, 'x'));
    const std::string strFolder = dir.Path("shared");
    QCOMPARE(mkdir(strFolder.c_str(), 0755), 0);
    // A separate chmod is needed because mkdir takes the process's umask off the mode it is given,
    // which could remove the write permission for others that makes the folder a shared one.
    QCOMPARE(chmod(strFolder.c_str(), shared ? 01777 : 0755), 0);
    const std::string strLink = strFolder + "/planted.arr";
    QCOMPARE(symlink(strVictim.c_str(), strLink.c_str()), 0);
    if (othersLink)
    {
        const passwd* pNobody = getpwnam("nobody");
        // Not every system has an account called "nobody". The fallback number only has to differ
        // from the user who runs the test, since a link's owner need not have an account.
        const uid_t nUser = pNobody != nullptr ? pNobody->pw_uid : 65534;
        const gid_t nGroup = pNobody != nullptr ? pNobody->pw_gid : 65534;
        // lchown changes the owner of the link itself; chown would follow it and give away
        // victim.arr instead.
        QCOMPARE(lchown(strLink.c_str(), nUser, nGroup), 0);
    }
    const Bytes victim = ReadFile(strVictim);
    std::string strSaveTo = strLink;
    if (chained)
    {
        strSaveTo = dir.Path("mine.arr");
        // This link lies in the test's own folder and belongs to the user, so any refusal has to
        // come from the second link behind it.
        QCOMPARE(symlink(strLink.c_str(), strSaveTo.c_str()), 0);
    }

    MessageCapture messages;
    CTavrelDoc doc;
    QCOMPARE(doc.OpenDocumentFile(strBank.c_str()), 1);
    QCOMPARE(doc.SaveDocument(strSaveTo.c_str()), followed ? 1 : 0);
    QVERIFY(std::filesystem::is_symlink(strLink));
    QVERIFY(std::filesystem::is_symlink(strSaveTo));
    if (followed)
    {
        QVERIFY(messages.Messages().empty());
        // Both links were followed to their end, so the bank's bytes now lie in victim.arr, while
        // the document's bank path remains the name the user chose.
        QCOMPARE(ReadFile(strVictim), ReadFile(strBank));
        QCOMPARE(doc.GetBankPath(), strSaveTo);
        return;
    }
    QCOMPARE(ReadFile(strVictim), victim);
    QCOMPARE(messages.Messages().size(), std::size_t(1));
    const QString strMessage = QString::fromStdString(messages.Messages().front());
    // The message names the link that stopped the save. In the chained row that is planted.arr in
    // the shared folder and not mine.arr, the name that was passed in.
    QVERIFY2(strMessage.contains(QString::fromStdString(strLink + " is a symbolic link")),
             qPrintable(strMessage));
    // A refused save is no move: both the document's path and the bank still name the first file.
    QCOMPARE(doc.GetPathName(), strBank);
    QCOMPARE(doc.GetBankPath(), strBank);
}

// The "reason" column holds the system's own text for the error behind each failure, so the
// message has to pass the real cause on and not just say that the save failed.
void TestTavrelDoc::failedSaveKeepsTargetAndName_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing folder") << int(MissingFolder) << "No such file or directory";
    QTest::newRow("read-only folder") << int(ReadOnlyFolder) << "Permission denied";
    QTest::newRow("write fails part-way") << int(WriteFailsPartWay) << "File too large";
}

// Whatever stops a save, the target, the folders and the document's name must be as before, and
// exactly one message must tell the user the target and the reason.
void TestTavrelDoc::failedSaveKeepsTargetAndName()
{
    QFETCH(int, failure);
    QFETCH(QString, reason);

    TempDir dir;
    const std::string strBank =
        BankBuilder(164).AddRecord("One").AddRecord("Two").AddRecord("Three").WriteTo(dir,
                                                                                      "bank.arr");
    std::string strTarget;
    if (failure == MissingFolder)
    {
        strTarget = dir.Path("nowhere/copy.arr");
    }
    else if (failure == ReadOnlyFolder)
    {
        if (geteuid() == 0)
        {
            // Root writes into read-only folders: the row runs as another user.
            std::string strWhyNot;
            // A negative result means the second run could not be made, and the row is skipped
            // with the reason given. Otherwise only a result of 1 passes, and this process has
            // nothing left to check for the row.
            const int nRun = RerunAsNobody(strWhyNot);
            if (nRun < 0)
                QSKIP(strWhyNot.c_str());
            QCOMPARE(nRun, 1);
            return;
        }
        std::filesystem::create_directory(dir.Path("locked"));
        // The file has to be written before the folder loses its write permission. It stays
        // writable itself, so the expected refusal comes from the folder, in which a save that
        // prepares its copy beside the target needs to create an entry.
        strTarget = Write(dir, "locked/old.arr", Bytes(300, 'x'));
        std::filesystem::permissions(dir.Path("locked"), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    }
    else
    {
        strTarget = Write(dir, "old.arr", Bytes(300, 'x'));
    }
    const Bytes targetBefore = ReadFile(strTarget);
    const QStringList entriesBefore = EntriesOf(dir.Root());
    // The target's folder is listed in addition to the root, because in the read-only row it is a
    // subfolder, where a leftover file need not show in a listing of the root.
    const std::string strTargetFolder = std::filesystem::path(strTarget).parent_path();
    const QStringList targetEntriesBefore = EntriesOf(strTargetFolder);

    MessageCapture messages;
    CTavrelDoc doc;
    QCOMPARE(doc.OpenDocumentFile(strBank.c_str()), 1);
    // Starts at a value that is neither success (1) nor failure (0), so the check below can pass
    // only on a result that SaveDocument really gave.
    int nSaved = -1;
    {
        // The copy is longer than the limit, so its writing stops part-way.
        std::optional<tavrel::test::FileSizeLimit> limit;
        // The limit of 100 bytes is set after the bank has been opened and ends with this block,
        // so it covers the save alone and not the checks after it. The optional stays empty in the
        // other rows.
        if (failure == WriteFailsPartWay)
            limit.emplace(100);
        nSaved = doc.SaveDocument(strTarget.c_str());
    }
    QCOMPARE(nSaved, 0);
    QCOMPARE(messages.Messages().size(), std::size_t(1));
    const QString strMessage = QString::fromStdString(messages.Messages()[0]);
    QVERIFY2(strMessage.contains(QString::fromStdString(strTarget)), qPrintable(strMessage));
    QVERIFY2(strMessage.contains(reason), qPrintable(strMessage));
    // The old contents must be complete. A save that wrote straight into the target would have
    // lost them by the time the limit stopped it.
    QCOMPARE(ReadFile(strTarget), targetBefore);
    QCOMPARE(EntriesOf(dir.Root()), entriesBefore);
    QCOMPARE(EntriesOf(strTargetFolder), targetEntriesBefore);
    QCOMPARE(doc.GetPathName(), strBank);
    QCOMPARE(doc.GetTitle(), std::string("bank.arr"));
}

// The second row reaches the same pipe through a link, so the kind of file has to be judged at the
// end of the link and not at the name passed in.
void TestTavrelDoc::saveOntoWhatIsNotAFileIsRefused_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("named pipe") << false;
    QTest::newRow("link to a named pipe") << true;
}

void TestTavrelDoc::saveOntoWhatIsNotAFileIsRefused()
{
    // Renaming the copy over a pipe (or, for root, a device) would put the bank in its place.
    QFETCH(bool, throughLink);
    TempDir dir;
    const std::string strBank = BankBuilder(164).AddRecord("One").WriteTo(dir, "bank.arr");
    const std::string strPipe = dir.Path("pipe.arr");
    // No process reads from this pipe. An ordinary open for writing would wait for a reader, so a
    // save that opened its target before looking at its kind would hang here.
    QCOMPARE(mkfifo(strPipe.c_str(), 0600), 0);
    std::string strTarget = strPipe;
    if (throughLink)
    {
        strTarget = dir.Path("link.arr");
        std::filesystem::create_symlink(strPipe, strTarget);
    }
    const QStringList entriesBefore = EntriesOf(dir.Root());

    MessageCapture messages;
    CTavrelDoc doc;
    QCOMPARE(doc.OpenDocumentFile(strBank.c_str()), 1);
    QCOMPARE(doc.SaveDocument(strTarget.c_str()), 0);
    QCOMPARE(messages.Messages().size(), std::size_t(1));
    const QString strMessage = QString::fromStdString(messages.Messages()[0]);
    QVERIFY2(strMessage.contains(QString::fromStdString(strTarget)), qPrintable(strMessage));
    QVERIFY2(strMessage.contains(QStringLiteral("named pipe")), qPrintable(strMessage));
    // lstat reports on the name itself, so a regular file or a link put in the pipe's place would
    // show up here.
    struct stat info = {};
    QCOMPARE(lstat(strPipe.c_str(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    QCOMPARE(EntriesOf(dir.Root()), entriesBefore);
    QCOMPARE(doc.GetPathName(), strBank);
}

// The two rows stand for two ways of writing: a single record can be changed in place, while
// several have to arrive together or not at all.
void TestTavrelDoc::ownWritesAreNotTakenForOutsideChanges_data()
{
    QTest::addColumn<int>("records"); // changed by one write
    QTest::newRow("one record, in place") << 1;
    QTest::newRow("two records, all or nothing") << 2;
}

// After its own write the document knows the names from the bytes stored and the file's state
// from the writer: a look at the path finds nothing to read again, while another program's
// change after it is still seen.
void TestTavrelDoc::ownWritesAreNotTakenForOutsideChanges()
{
    QFETCH(int, records);
    TempDir dir;
    const std::string strPath =
        BankBuilder(164).AddRecord("Intro").AddRecord("Verse").AddRecord("End").WriteTo(dir,
                                                                                        "b.arr");
    CTavrelDoc doc;
    QVERIFY(doc.OpenDocumentFile(strPath.c_str()));
    std::vector<RecordChange> changes;
    for (int i = 0; i < records; ++i)
    {
        RecordChange change;
        // Each change carries the record's present bytes as abExpected, so the writer can tell
        // whether the file still holds what the caller saw, along with the complete new record as
        // abNew.
        change.nIndex = i;
        WriteReport report;
        QVERIFY(doc.ReadRecordBytes(i, change.abExpected, report));
        change.abNew = change.abExpected;
        // The first byte of a record is the first letter of its name, so "Intro" becomes "Nntro"
        // and "Verse" becomes "Nerse". All other bytes stay equal to the expected ones.
        change.abNew[0] = 'N';
        change.bAbsolute = true;
        changes.push_back(change);
    }
    // Kept only to compare addresses after the write. If the write replaced the file, the old
    // object may be gone, so the pointer must not be followed.
    CArrangementFile* pBank = doc.m_pArrangementFile;
    WriteReport report;
    QVERIFY(doc.WriteRecords(changes, report));
    QCOMPARE(doc.m_strNames[0], std::string("Nntro"));
    // The second name changes only in the row with two records; in the other it shows that the
    // write left its neighbour alone.
    QCOMPARE(doc.m_strNames[1], records == 2 ? std::string("Nerse") : std::string("Verse"));
    // A bank replaced by the write is held anew; one changed in place is the same object.
    QCOMPARE(doc.m_pArrangementFile == pBank, report.eMethod != WriteMethod::kReplaced);
    QCOMPARE(doc.FollowBankOnDisk(), CTavrelDoc::DiskChange::kNone);
    // Replacing a file gives its path a new inode, so the document must know the new one to
    // recognise its own bank here.
    QVERIFY(doc.IsOpenBank(strPath));

    Bytes outside = ReadFile(strPath);
    // Record 2 is the one the document's own writes never touch, so "End" turning into "Xnd" can
    // come only from this outside change. The offset depends on the layout alone, which is why a
    // builder without records can give it.
    outside[static_cast<std::size_t>(BankBuilder(164).RecordOffset(2))] = 'X';
    QVERIFY(WriteFile(strPath, outside));
    QCOMPARE(doc.FollowBankOnDisk(), CTavrelDoc::DiskChange::kReread);
    QCOMPARE(doc.m_strNames[2], std::string("Xnd"));
}

// The document needs no window, so this main makes a core application only and the tests run
// without a display. The moc file is included below because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestTavrelDoc)
#include "test_tavrel_doc.moc"
