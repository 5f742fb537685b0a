// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/instrument_def_file.h"
#include "model/sound_names.h"
#include "model/sound_ref.h"
#include "tests/support/bank_builder.h"
#include "tests/support/sound_oracle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using tavrel::test::TempDir;

// Counts the entries before the null pointer that ends the table; a table without one would be
// read past its end.
int TableLength(const char* const* ppszTable)
{
    int nLength = 0;
    while (ppszTable[nLength] != nullptr)
        ++nLength;
    return nLength;
}

// Text form of entry k of a bank-ordered table: bank letter, then the digits of k mod 64.
std::string Key(char cBank, int k)
{
    // The index wraps at each bank, so k = 64 with bank 'B' is number 0 and gives B11.
    return tavrel::test::oracle::TextForm(cBank - 'A', k % tavrel::test::oracle::kNumbersPerBank);
}

TEST(SoundNames, TablesHoldEveryEntryInKeyOrder)
{
    // The lengths are asserted, not just expected, because the loops below index up to them and a
    // shorter table would be read out of bounds.
    ASSERT_EQ(TableLength(g_soundNamesAB), 128);
    ASSERT_EQ(TableLength(g_soundNamesCDr), 70);
    for (int k = 0; k < 128; ++k)
        EXPECT_EQ(std::string(g_soundNamesAB[k]).substr(0, 4), Key(k < 64 ? 'A' : 'B', k) + ":")
            << k;
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(std::string(g_soundNamesCDr[k]).substr(0, 4), Key('C', k) + ":") << k;
    // The kits follow the 64 entries of bank C, so Dr1 to Dr6 sit at 64 to 69.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(std::string(g_soundNamesCDr[64 + k]).substr(0, 4),
                  "Dr" + std::to_string(k + 1) + ":");
}

TEST(SoundNames, EntriesKeepTheirSpellingAndBlanks)
{
    // Each sample's position follows from its key, which the test above ties to the position.
    const char* const apszAB[] = {
        "A11:Piano",      "A12:BritePiano ", "A17:Harpsicord",  "A26:Xylophon",
        "A44:Clean Gtr ", "A45:MuteGuitar ", "A46:Over Drive ", "A48:RockMonics ",
        "A54:Fretiess ",  "A56:SiapBass 2 ", "A57:SynthBassl ", "A58:SynthBass2 ",
        "A81:Trumpet",    "A82:Trombone 1 ", "A88:SynBrass 2 ", "B11:SopranoSax",
        "B17:BasoonOboe", "B35:Charang ",    "B37:Rezzo4ths ",  "B38:Bass&Lead ",
        "B45:BowedG)as ", "B48:Sweep",       "B71:Metal Seil",  "B87:Stadium!!",
        "B88:Gunshot",
    };
    for (const char* pszEntry : apszAB)
    {
        // Both digits run from 1 to 8, which makes the key an octal number counted from 11: B35 is
        // 64 + 2 * 8 + 4 = 84.
        const int k = (pszEntry[0] == 'B' ? 64 : 0) + (pszEntry[1] - '1') * 8 + (pszEntry[2] - '1');
        EXPECT_STREQ(g_soundNamesAB[k], pszEntry);
    }
    const char* const apszCDr[] = {
        "C11:MIDI Piano",  "C18:HousePiano",  "C21:60's Organ", "C27:Hackbrett ",
        "C31:L&R A.Gtrs ", "C33:PedaiSteel ", "C52:DiscoBass ", "C56:Gtr/Bass ",
        "C63:i3 Strings ", "C67:BeilPad ",    "C74:Mute Ens. ", "C76:Trumpets!! ",
        "C84:TubaShod ",   "C88:Metal Clav ", "Dr1:GM Kit",     "Dr6:Perc Kit",
    };
    for (const char* pszEntry : apszCDr)
    {
        // Dr6 is 64 + 5 = 69, the last entry, and C56 is 4 * 8 + 5 = 37. The first letter is
        // enough to tell them apart, since this table has no bank D.
        const int k = pszEntry[0] == 'D' ? 64 + (pszEntry[2] - '1')
                                         : (pszEntry[1] - '1') * 8 + (pszEntry[2] - '1');
        EXPECT_STREQ(g_soundNamesCDr[k], pszEntry);
    }

    const char* const apszKeywords[] = {"[MIDI]",     "[MIDI-INIT]", "[COMPAT-", "[COMPATOSC-",
                                        "[KEYBOARD]", "[BANK]",      "DRUM",     "NAME"};
    // The loop is bounded by the model's count, so a keyword added there needs one in apszKeywords
    // too, at the same position; otherwise this reads past the eight listed.
    for (int i = 0; i < kDefFileKeywordCount; ++i)
        EXPECT_STREQ(g_defFileKeywords[i], apszKeywords[i]);
    for (int i = 0; i < kDefFileNameCount; ++i)
        EXPECT_GT(std::strlen(g_defFileNames[i]), 0u);
}

// A reference of some class, given bank, number and definition file path.
using MakeRef = std::function<const char*(int nBank, int nNumber, const char* pszDefFile)>;

template <class TRef>
MakeRef NameOf()
{
    // The reference is gone when the lambda returns, so the name must live outside it, as a table
    // entry or the shared g_soundNameBuffer does.
    return [](int nBank, int nNumber, const char* pszDefFile) {
        TRef ref;
        ref.m_nBank = nBank;
        ref.m_nNumber = nNumber;
        ref.m_pszDefFile = pszDefFile;
        return ref.GetSoundName();
    };
}

// One lookup: the reference class to ask, through its MakeRef, the bank and number to give it, and
// the exact name expected, trailing blanks included.
struct NameCase
{
    const char* pszName;
    MakeRef name;
    int nBank;
    int nNumber;
    const char* pszExpected;
};

const MakeRef kBase = NameOf<CSoundRef>();
const MakeRef kProgram164 = NameOf<CProgramRef164>();
const MakeRef kProgram131 = NameOf<CProgramRef131>();
const MakeRef kHead164 = NameOf<CHeadRef164>();
const MakeRef kHead131 = NameOf<CHeadRef131>();
constexpr int kKits = tavrel::test::oracle::kDrumBank;

void CheckNames(const std::vector<NameCase>& cases, const char* pszDefFile)
{
    for (const NameCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // The name is compared before the next lookup is made, because text forms share one buffer
        // and a later one would overwrite it.
        const char* pszName = c.name(c.nBank, c.nNumber, pszDefFile);
        ASSERT_NE(pszName, nullptr);
        EXPECT_STREQ(pszName, c.pszExpected);
    }
}

TEST(SoundNames, WithoutADefinitionFileTablesOrTheTextForm)
{
    // Odd numbers follow from plain character arithmetic. Number -1 divides by 8 to 0 with
    // remainder -1, so its digits are '1' and '0', and bank -1 is the character before 'A': "@10".
    // A kit below 8 has one digit, while kit 39 has two, 39 / 8 + 1 = 5 and 39 % 8 + 1 = 8:
    // "Dr58". Only the layout 131 program reference takes bank C and kit names from the table.
    const std::vector<NameCase> cases = {
        {"A11", kBase, 0, 0, "A11:Piano"},
        {"A12", kProgram164, 0, 1, "A12:BritePiano "},
        {"B88", kHead131, 1, 63, "B88:Gunshot"},
        {"164 C11", kProgram164, 2, 0, "C11"},
        {"131 C11", kProgram131, 2, 0, "C11:MIDI Piano"},
        {"131 C56", kProgram131, 2, 37, "C56:Gtr/Bass "},
        {"131 C88", kProgram131, 2, 63, "C88:Metal Clav "},
        {"131 kit 0", kProgram131, kKits, 0, "Dr1:GM Kit"},
        {"131 kit 5", kProgram131, kKits, 5, "Dr6:Perc Kit"},
        {"131 kit 6", kProgram131, kKits, 6, "Dr7"},
        {"164 kit 0", kProgram164, kKits, 0, "Dr1"},
        {"164 kit 8", kProgram164, kKits, 8, "Dr21"},
        {"164 kit 39", kProgram164, kKits, 39, "Dr58"},
        {"head 164 C11", kHead164, 2, 0, "C11"},
        {"head 131 C11", kHead131, 2, 0, "C11"},
        {"base C11", kBase, 2, 0, "C11"},
        {"131 D88", kProgram131, 3, 63, "D88"},
        {"164 G88", kProgram164, 6, 63, "G88"},
        {"small letter", kProgram131, 32, 0, "a11"},
        {"unset", kProgram131, -1, -1, "@10"},
        {"kit -1", kProgram131, kKits, -1, "Dr0"},
        {"huge number", kProgram164, 0, INT_MAX, "A08"},
        {"lowest number", kProgram164, 0, INT_MIN, "A11:Piano"},
        {"huge bank", kProgram164, INT_MAX, 0, "@11"},
    };
    CheckNames(cases, nullptr);
    // A path that cannot be opened must give the same names as no path at all.
    CheckNames(cases, "/nonexistent/folder/file.def");

    CSoundRef a11("A11");
    // EXPECT_EQ on two char pointers compares addresses, not text: a table name is handed out
    // uncopied, while the text form below is built in g_soundNameBuffer.
    EXPECT_EQ(a11.GetSoundName(), g_soundNamesAB[0]) << "the table entry itself";
    CSoundRef c11("C11");
    EXPECT_EQ(c11.GetSoundName(), g_soundNameBuffer);
}

std::string WriteText(const TempDir& dir, const std::string& strName, const std::string& strText)
{
    const std::string strPath = dir.Path(strName);
    EXPECT_TRUE(
        tavrel::test::WriteFile(strPath, tavrel::test::Bytes(strText.begin(), strText.end())));
    return strPath;
}

TEST(SoundNames, DefinitionFileComesAfterBanksAAndBAndBeforeBankC)
{
    TempDir dir;
    // Program references look up a pair of numbers that fits the sound's index split by 128: C11
    // is 2 * 64 + 0 = 128, hence "1,0", and for layout 164 E11 is 256, hence "2,0". Kit 5 is "4,5"
    // in layout 164 but "2,5" in layout 131. References with no code for the sound look up
    // "255,255". The "1,0" before the NAME line and the "1,3" after [DRUM] must not be found.
    const std::string strPath = WriteText(dir, "keys.def",
                                          "[MIDI]\n"
                                          "1,0=Not yet\n"
                                          "[BANK] NAME\n"
                                          "0,0=File A11\n"
                                          "1,0=File C11\n"
                                          "1,1=C12\n"
                                          "1,2=Twice first\n"
                                          "1,2=Twice second\n"
                                          "2,0=File E11 or kit 0\n"
                                          "4,5=File kit 5\n"
                                          "2,5=Kit 5 of 131\n"
                                          "255,255=No code\n"
                                          "[DRUM]\n"
                                          "1,3=After the section\n");
    // A11 shows that the table answers for banks A and B before the file is asked. In layout 131 a
    // file name that is itself a bank C key is looked up once more, so "C12" becomes "C12:Pad
    // Piano"; layout 164 returns it as it stands. Sounds the file lacks, such as C14, fall back to
    // the table in layout 131 and to the text form in layout 164.
    const std::vector<NameCase> cases = {
        {"A11 from the table", kProgram164, 0, 0, "A11:Piano"},
        {"164 C11", kProgram164, 2, 0, "File C11"},
        {"131 C11", kProgram131, 2, 0, "File C11"},
        {"131 file name is a bank C key", kProgram131, 2, 1, "C12:Pad Piano"},
        {"164 file name C12", kProgram164, 2, 1, "C12"},
        {"first match wins", kProgram164, 2, 2, "Twice first"},
        {"after the section", kProgram164, 2, 3, "C14"},
        {"131 C14 from the table", kProgram131, 2, 3, "C14:Piano&Str"},
        {"164 E11", kProgram164, 4, 0, "File E11 or kit 0"},
        {"131 E11 has no code", kProgram131, 4, 0, "No code"},
        {"164 kit 5", kProgram164, kKits, 5, "File kit 5"},
        {"131 kit 5", kProgram131, kKits, 5, "Kit 5 of 131"},
        {"131 kit 0", kProgram131, kKits, 0, "File E11 or kit 0"},
        {"head C11", kHead164, 2, 0, "No code"},
        {"head 131 C11", kHead131, 2, 0, "No code"},
        {"base C11", kBase, 2, 0, "No code"},
        {"head A11", kHead131, 0, 0, "A11:Piano"},
    };
    CheckNames(cases, strPath.c_str());
}

// The text of one definition file and the pair of numbers looked up in it.
struct FileCase
{
    const char* pszName;
    std::string strText;
    int nFirst;
    int nSecond;
    const char* pszExpected; // null: no name
};

// A file's text with its NUL bytes.
template <std::size_t TSize>
std::string Binary(const char (&acText)[TSize])
{
    // TSize counts the literal's closing NUL, which is dropped here. Passing the length keeps the
    // NULs inside, where building from the pointer alone would stop at the first one.
    return std::string(acText, TSize - 1);
}

TEST(SoundNames, LookupNameReadsTheNameSection)
{
    const std::string strLong(300, 'x');
    // Lines are read in pieces of at most 255 characters. The y's fill the first piece exactly, so
    // "1,0=Split line" starts the next one and is parsed as a line of its own.
    const std::string strSplit = std::string(255, 'y') + "1,0=Split line\n";
    // The section starts at the first line that contains NAME anywhere, even in a comment or
    // inside a word, and ends at the next line starting with a bracket. Lines that do not parse
    // are passed over without ending it. Numbers too large for 32 bits become -1 instead of
    // wrapping, so 4294967296 does not match a lookup of 0. A NUL byte hides the rest of its line,
    // including a NAME that follows it.
    const std::vector<FileCase> cases = {
        {"plain", "NAME\n1,0=Name\n", 1, 0, "Name"},
        {"hex and blanks", "NAME\n  0x1 ,\t0X0 =  Hex name\n", 1, 0, "Hex name"},
        {"octal", "NAME\n01,010=Octal\n", 1, 8, "Octal"},
        {"line starting with the comma", "NAME\n,5=Comma\n", 0, 5, "Comma"},
        {"empty name", "NAME\n1,0=\n", 1, 0, ""},
        {"empty name before a comment", "NAME\n1,0= ;comment\n", 1, 0, ""},
        {"comment inside the name", "NAME\n1,0=Name;kept\n", 1, 0, "Name;kept"},
        {"comment before the comma", "NAME\n1 ; ,0=x\n1,0=Real\n", 1, 0, "Real"},
        {"trailing blanks kept", "NAME\n1,0=Padded   \n", 1, 0, "Padded   "},
        {"carriage return dropped", "NAME\r\n1,0=Dos\r\n", 1, 0, "Dos"},
        {"long name cut to 19", "NAME\n1,0=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n", 1, 0,
         "ABCDEFGHIJKLMNOPQRS"},
        {"no end of line", "NAME\n1,0=Last", 1, 0, "Last"},
        {"NAME inside a comment", "; the NAMES follow\n1,0=Commented\n", 1, 0, "Commented"},
        {"NAME inside a word", "[SECTIONNAMES]\n1,0=Word\n", 1, 0, "Word"},
        {"section end right after", "NAME\n[MIDI]\n1,0=Late\n", 1, 0, nullptr},
        {"only the first NAME line counts", "NAME\n[X]\nNAME\n1,0=Second\n", 1, 0, nullptr},
        {"unparsed lines passed over", "NAME\ngarbage\n-1,0=Neg\n1;0=x\n1,0 x\n\n1,0=Good\n", 1, 0,
         "Good"},
        {"no NAME line", "[MIDI]\n1,0=Name\n", 1, 0, nullptr},
        {"empty file", "", 1, 0, nullptr},
        {"no match", "NAME\n1,1=Other\n", 1, 0, nullptr},
        {"number beyond 32 bits", "NAME\n4294967296,0=Big\n0x100000000,0=Hex big\n", 0, 0, nullptr},
        {"number of 32 bits with the top bit", "NAME\n2147483648,0=Neg\n4294967295,0=Ones\n", 0, 0,
         nullptr},
        {"number far beyond 64 bits", "NAME\n99999999999999999999999999,0=Huge\n0,0=Small\n", 0, 0,
         "Small"},
        {"negative beyond 32 bits", "NAME\n-4294967296,0=Neg big\n", 0, 0, nullptr},
        {"long line split at 255", "NAME\n" + strSplit, 1, 0, "Split line"},
        {"long lines", strLong + "NAME" + strLong + "\n" + strLong + "\n1,0=" + strLong + "\n", 1,
         0, "xxxxxxxxxxxxxxxxxxx"},
        {"binary", Binary("\x01\xFF\x80NAME\n\x80\x81\0junk\n1,0=Bin\0ary\n"), 1, 0, "Bin"},
        {"binary with NUL before NAME", Binary("\x01\0NAME\n1,0=Hidden\n"), 1, 0, nullptr},
    };
    TempDir dir;
    int nFile = 0;
    for (const FileCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string strPath =
            WriteText(dir, "f" + std::to_string(nFile++) + ".def", c.strText);
        CInstrumentDefFile defFile(strPath.c_str());
        const char* pszName = defFile.LookupName(c.nFirst, c.nSecond);
        if (c.pszExpected == nullptr)
        {
            EXPECT_EQ(pszName, nullptr);
        }
        else
        {
            ASSERT_NE(pszName, nullptr);
            // The name is returned inside the shared line buffer, so it holds only until the next
            // read; its text is therefore checked before the second lookup.
            EXPECT_EQ(pszName, g_defLineBuffer);
            EXPECT_STREQ(pszName, c.pszExpected);
        }
        // A second lookup reads the file again from its start.
        const char* pszAgain = defFile.LookupName(c.nFirst, c.nSecond);
        // Only whether a name was found is compared: both pointers lead to the same buffer, so
        // comparing their texts would compare it with itself.
        EXPECT_EQ(pszAgain == nullptr, c.pszExpected == nullptr);
    }
}

TEST(SoundNames, ReaderWithoutAFileFindsNothing)
{
    TempDir dir;
    const std::string strPath = WriteText(dir, "names.def", "NAME\n1,0=Name\n");
    CInstrumentDefFile defFile(strPath.c_str());
    // FindLine matches text anywhere in a line and leaves the whole line, with its line end, in
    // g_defLineBuffer.
    EXPECT_EQ(defFile.FindLine("1,0"), 1);
    EXPECT_STREQ(g_defLineBuffer, "1,0=Name\n");
    EXPECT_EQ(defFile.FindLine("missing"), 0);
    EXPECT_EQ(defFile.FindLine(nullptr), 0);
    defFile.Close();
    // NAME is in the file, so the 0 comes from the reader being closed. Closing it a second time
    // below must do no harm.
    EXPECT_EQ(defFile.FindLine("NAME"), 0);
    EXPECT_EQ(defFile.LookupName(1, 0), nullptr);
    defFile.Close();

    // The last path exists but is a directory, which must count as no file just like a null or
    // missing path.
    const char* const apszNoFile[] = {nullptr, "/nonexistent/names.def", dir.Root().c_str()};
    for (const char* pszPath : apszNoFile)
    {
        CInstrumentDefFile none(pszPath);
        EXPECT_EQ(none.FindLine(""), 0);
        EXPECT_EQ(none.LookupName(1, 0), nullptr);
    }
}

// pszRest is the text left at the cursor after the call, which shows how much of pszText was used
// up.
struct NumberCase
{
    const char* pszText;
    int nValue;
    const char* pszRest;
};

TEST(SoundNames, ReadNumberConvertsLikeAnUnsigned32BitNumber)
{
    // The prefix picks the base, and reading stops at the first character that is no digit in it:
    // "08" is octal, so it gives 0 and leaves "8". Without any digit the result is 0 and the
    // cursor stays put, but at the end of the text or at a comment it is -1. Values of up to 32
    // bits wrap to int, so 2147483648 gives INT_MIN and -4294967295 gives 1. Anything larger gives
    // -1, with all its digits still used up.
    const NumberCase cases[] = {
        {"12", 12, ""},
        {" \t12,3", 12, ",3"},
        {"0x1A,", 26, ","},
        {"0X1f", 31, ""},
        {"017", 15, ""},
        {"08", 0, "8"},
        {"0", 0, ""},
        {"0x", 0, "x"},
        {"0xg", 0, "xg"},
        {"-5", -5, ""},
        {"+7", 7, ""},
        {"-0x10", -16, ""},
        {"- 5", 0, "- 5"},
        {"--5", 0, "--5"},
        {"abc", 0, "abc"},
        {",1", 0, ",1"},
        {"", -1, ""},
        {"   ", -1, ""},
        {"; 5", -1, ""},
        {"4294967295", -1, ""},
        {"2147483647", INT_MAX, ""},
        {"2147483648", INT_MIN, ""},
        {"-2147483648", INT_MIN, ""},
        {"4294967296", -1, ""},
        {"0xFFFFFFFF", -1, ""},
        {"0x100000000", -1, ""},
        {"-4294967295", 1, ""},
        {"-4294967296", -1, ""},
        {"99999999999999999999999999=", -1, "="},
        {"037777777777", -1, ""},
    };
    for (const NumberCase& c : cases)
    {
        SCOPED_TRACE(c.pszText);
        const char* pszCursor = c.pszText;
        EXPECT_EQ(CInstrumentDefFile::ReadNumber(pszCursor), c.nValue);
        EXPECT_STREQ(pszCursor, c.pszRest);
    }
    const char* pszNull = nullptr;
    EXPECT_EQ(CInstrumentDefFile::ReadNumber(pszNull), -1);
    EXPECT_EQ(pszNull, nullptr);
}

TEST(SoundNames, CursorHelpersSkipBlanksAndComments)
{
    // A semicolon reached while skipping takes the cursor to the end of the text, while one behind
    // other text ("x;") is not reached. The byte 0xA0 does not count as a blank.
    const std::pair<const char*, const char*> skips[] = {
        {" \t\v\f\r\nx", "x"}, {";x", ""}, {"  ; 1,0=x", ""},
        {"x;", "x;"},          {"", ""},   {"\xA0x", "\xA0x"},
    };
    for (const auto& [pszText, pszRest] : skips)
    {
        const char* pszCursor = pszText;
        CInstrumentDefFile::SkipBlanks(pszCursor);
        EXPECT_STREQ(pszCursor, pszRest) << pszText;
    }

    const char* pszCursor = " ,x";
    // Expect skips blanks first and steps over the character only when it matches; the second call
    // finds x and leaves the cursor on it.
    EXPECT_EQ(CInstrumentDefFile::Expect(pszCursor, ','), 1);
    EXPECT_STREQ(pszCursor, "x");
    EXPECT_EQ(CInstrumentDefFile::Expect(pszCursor, ','), 0);
    EXPECT_STREQ(pszCursor, "x");
    const char* pszEnd = "  ";
    // The two blanks are still skipped although the call fails, so the cursor ends on the
    // terminator and not beyond it.
    EXPECT_EQ(CInstrumentDefFile::Expect(pszEnd, '\0'), 0)
        << "the end of the line is never consumed";
    EXPECT_STREQ(pszEnd, "");

    const char* pszNull = nullptr;
    CInstrumentDefFile::SkipBlanks(pszNull);
    EXPECT_EQ(CInstrumentDefFile::Expect(pszNull, ','), 0);
    DefNameEntry entry;
    EXPECT_EQ(CInstrumentDefFile::ParseEntry(pszNull, entry), 0);
}

// The numbers and name are checked for refused lines too, where they show how far parsing got.
struct EntryCase
{
    const char* pszText;
    int nResult;
    int nFirst;
    int nSecond;
    const char* pszName;
};

TEST(SoundNames, ParseEntryReadsNumbersAndName)
{
    // Each number is stored before it is judged: "1,-1=x" is refused with -1 already in the second
    // field, while "1 0=x" stops at the missing comma and leaves that field at its initial 0. A
    // missing number before a comma or equals sign reads as 0, but at the end of the line as -1. A
    // semicolon directly after the equals sign starts a comment and empties the name; later in the
    // name it is kept.
    const EntryCase cases[] = {
        {"1,0=Name", 1, 1, 0, "Name"},
        {"  12 , 34 =  Spaced out  \n", 1, 12, 34, "Spaced out  "},
        {",5=Comma", 1, 0, 5, "Comma"},
        {"1,=x", 1, 1, 0, "x"},
        {"1,0=", 1, 1, 0, ""},
        {"1,0=;x", 1, 1, 0, ""},
        {"1,0=a;b", 1, 1, 0, "a;b"},
        {"1,0=12345678901234567890123", 1, 1, 0, "1234567890123456789"},
        {"1,0=Cut\rhere", 1, 1, 0, "Cut"},
        {"", 0, -1, 0, ""},
        {"; 1,0=x", 0, -1, 0, ""},
        {"-1,0=x", 0, -1, 0, ""},
        {"1 0=x", 0, 1, 0, ""},
        {"1,-1=x", 0, 1, -1, ""},
        {"1,0 x", 0, 1, 0, ""},
        {"1,", 0, 1, -1, ""},
    };
    for (const EntryCase& c : cases)
    {
        SCOPED_TRACE(c.pszText);
        // A fresh entry for each case keeps the values of an earlier line from showing up in the
        // fields a refused line never reaches.
        DefNameEntry entry;
        const char* pszCursor = c.pszText;
        EXPECT_EQ(CInstrumentDefFile::ParseEntry(pszCursor, entry), c.nResult);
        EXPECT_EQ(entry.m_nFirst, c.nFirst);
        EXPECT_EQ(entry.m_nSecond, c.nSecond);
        EXPECT_STREQ(entry.m_szName, c.pszName);
    }
}

} // namespace
