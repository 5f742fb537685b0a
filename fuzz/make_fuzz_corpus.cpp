// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpora of the fuzz targets, one folder per target, all made with the fixture
// builder:  make_fuzz_corpus OUTPUT_FOLDER
// Seeds are small, well-formed or nearly so, and reach every branch of the formats: both
// layouts, every model code, refused headers, odd offsets and counts, short files.

#include "tests/support/bank_builder.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;

// Set by Put and turned into the exit status by main, so one failed write does not stop the
// remaining seeds.
bool g_bFailed = false;

void Put(const std::string& strFolder, const std::string& strName, const Bytes& bytes)
{
    if (!tavrel::test::WriteFile(strFolder + "/" + strName, bytes))
    {
        std::perror((strFolder + "/" + strName).c_str());
        g_bFailed = true;
    }
}

// Makes a bank of nCount records whose names run through the eight below. From the ninth record on
// the index is appended, so record 8 is "Pop Ballad8" and no name comes twice.
BankBuilder Named(int nLayout, int nCount)
{
    static const char* const kNames[] = {"Pop Ballad",    "PIANO",           "Organ",
                                         "ORGAN 2",       "Strings",         "Rock&Roll",
                                         "Bossa Nova 16", "Full Width Name!"};
    BankBuilder builder(nLayout);
    for (int i = 0; i < nCount; ++i)
        builder.AddRecord(kNames[i % 8] + (i >= 8 ? std::to_string(i) : std::string()));
    return builder;
}

// Records whose every byte varies, as a real bank's do.
BankBuilder Noisy(int nLayout, int nCount)
{
    // The names from Named stay readable, since the filling starts after the name field. Byte b of
    // record r becomes (31r + 7b) mod 251: byte 20 of record 1 gets 171. Neighbouring records
    // differ, so bytes taken from the wrong record or position show.
    BankBuilder builder = Named(nLayout, nCount);
    for (int r = 0; r < nCount; ++r)
        for (int b = builder.NameWidth(); b < builder.RecordSize(); ++b)
            builder.RecordByte(r, b, static_cast<unsigned char>((r * 31 + b * 7) % 251));
    return builder;
}

void WriteBankSeeds(const std::string& strFolder)
{
    // The layout goes in front of each file name; without it the second round would overwrite the
    // first one's seeds.
    for (int nLayout : {164, 131})
    {
        const std::string strL = std::to_string(nLayout) + "-";
        Put(strFolder, strL + "empty", Named(nLayout, 0).Build());
        Put(strFolder, strL + "one", Named(nLayout, 1).Build());
        Put(strFolder, strL + "eight", Named(nLayout, 8).Build());
        Put(strFolder, strL + "noisy16", Noisy(nLayout, 16).Build());
        Put(strFolder, strL + "full64", Noisy(nLayout, 64).Build());
        // The header claims nine records while three are present.
        Put(strFolder, strL + "count-beyond", Named(nLayout, 3).Count(9).Build());
        // Held in a variable because the cut is worked out from the builder's own record offsets:
        // the data ends seven bytes into the fourth record.
        BankBuilder cut = Named(nLayout, 4);
        Put(strFolder, strL + "ends-in-record",
            cut.TruncateTo(static_cast<std::size_t>(cut.RecordOffset(3) + 7)).Build());
        // The records start at 48, and the marked byte 40 lies ahead of them, so a reader that
        // ignored the offset would meet it.
        Put(strFolder, strL + "offset48",
            Named(nLayout, 4).DataOffset(48).HeaderByte(40, 0xA5).Build());
        Put(strFolder, strL + "offset0", Named(nLayout, 2).DataOffset(0).Build());
        Put(strFolder, strL + "offset-negative", Named(nLayout, 2).DataOffset(-1).Build());
        // 0x7FFFFFF0 is 15 below the largest 32-bit int, so adding even 16 bytes to it overflows
        // signed arithmetic.
        Put(strFolder, strL + "offset-huge", Named(nLayout, 2).DataOffset(0x7FFFFFF0).Build());
        Put(strFolder, strL + "short-header", Named(nLayout, 0).TruncateTo(31).Build());
        Put(strFolder, strL + "magic-lower", Named(nLayout, 2).Magic("korg").Build());
        Put(strFolder, strL + "type4", Named(nLayout, 2).FileType(4).Build());
        Put(strFolder, strL + "type1-sub1", Named(nLayout, 2).FileType(1).SubType(1).Build());
        // 0x83 is 3 with the top bit set: a reader that masks the byte, or takes it as signed,
        // sees another number than 131.
        Put(strFolder, strL + "type0x83", Named(nLayout, 2).FileType(0x83).Build());
    }
    // The next three give the 131 layout's count value directly, negative and far too large ones
    // included, with two or three real records behind it.
    Put(strFolder, "131-count-negative", Named(131, 2).CountValue131(-15).Build());
    Put(strFolder, "131-count-647", Named(131, 3).CountValue131(647).Build());
    Put(strFolder, "131-count-huge", Named(131, 3).CountValue131(0x7FFFFFFF).Build());
    // Sets one byte inside the first record, at the offset the test oracle's record map gives.
    // WriteRecordSeeds makes the same change to a bare record.
    Put(strFolder, "131-kbd2-layer",
        Named(131, 2).RecordByte(0, tavrel::test::oracle::kRecord131.nKbd2ModeAt, 1).Build());
    // 255 is the most a single byte can hold, with four records behind it.
    Put(strFolder, "164-count255", Named(164, 4).Count(255).Build());
    Put(strFolder, "model-M", Named(164, 3).ModelCode('M').Build());
    Put(strFolder, "model-lt", Named(131, 3).ModelCode('<').Build());
    Put(strFolder, "model-H", Named(131, 3).ModelCode('H').Build());
    Put(strFolder, "model-i", Named(164, 3).ModelCode('i').Build());
    Put(strFolder, "model-zero", Named(164, 3).ModelCode(0).Build());
    Put(strFolder, "korg-only", tavrel::test::KorgHeader('I', 3, 0, "KORG", 0));
    // Ends in the middle of the header, so a reader must check the length before it reads the
    // later fields.
    Put(strFolder, "ten-bytes", Bytes{'K', 'O', 'R', 'G', 'I', 0, 3, 0, 0, 0});
}

// Operation scripts for the record target: an operation byte, then its arguments. An odd
// argument byte selects an edge value; an even one is followed by four bytes of a raw value.
struct Script
{
    // The script built so far. The methods append to it and return the object, so a whole
    // operation with its arguments can be written as one chain.
    Bytes bytes;
    // Appends one byte, and so also writes plain arguments such as track selectors, flags and the
    // number bytes of the text scripts. Not every call starts an operation; the place in the chain
    // decides.
    Script& Op(unsigned nOperation)
    {
        bytes.push_back(static_cast<unsigned char>(nOperation));
        return *this;
    }
    Script& Edge(unsigned char nIndex)
    {
        // Doubling and adding one keeps the byte odd, so Edge(0) writes 1 and Edge(3) writes 7. An
        // index above 127 would wrap round to a smaller one.
        bytes.push_back(static_cast<unsigned char>(2 * nIndex + 1));
        return *this;
    }
    Script& Raw(std::int32_t nValue)
    {
        // The even marker byte, then the value with its lowest byte first: Raw(300) gives 0, 0x2C,
        // 1, 0, 0. Going through an unsigned type makes the shifts of a negative value well
        // defined, so Raw(-1) gives four bytes of 0xFF.
        bytes.push_back(0);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(
                (static_cast<std::uint32_t>(nValue) >> (8 * i)) & 0xFFu));
        return *this;
    }
    Script& Text(const std::string& strText)
    {
        // The length has one byte, so a text must not be longer than 255 characters; a longer one
        // would have its tail read as operations.
        bytes.push_back(static_cast<unsigned char>(strText.size()));
        bytes.insert(bytes.end(), strText.begin(), strText.end());
        return *this;
    }
};

void WriteRecordSeeds(const std::string& strFolder)
{
    for (int nLayout : {164, 131})
    {
        const int nSize = tavrel::test::oracle::RecordMapOf(nLayout).nSize;
        const unsigned char nSelector = nLayout == 164 ? 0 : 1;
        // An input is the selector byte, 0 for layout 164 and 1 for 131, then exactly one record,
        // then the script if there is one. The sizes below therefore have one added to them.
        Bytes zero(1, nSelector);
        zero.resize(static_cast<std::size_t>(nSize) + 1, 0);
        Bytes noisy = zero;
        // Starts at 1 to leave the selector alone. As 37 is odd, all 256 byte values come up
        // before the pattern repeats; the first record byte is 48.
        for (int i = 1; i <= nSize; ++i)
            noisy[static_cast<std::size_t>(i)] = static_cast<unsigned char>((i * 37 + 11) % 256);

        Script edits;
        edits.Op(0).Text("Longer than sixteen!").Op(0).Text("").Op(0).Text("Short");
        // The values come as neighbours, 29 with 30 and 240 with 241, so a limit lying between two
        // of them is tried from both sides. The lines below do likewise with 8 and 9.
        edits.Op(1).Raw(29).Op(1).Raw(30).Op(1).Raw(240).Op(1).Raw(241);
        edits.Op(2).Raw(1).Raw(8).Op(2).Raw(4).Raw(1).Op(2).Raw(0).Raw(1).Op(2).Raw(1).Raw(9);
        edits.Op(3).Raw(0).Op(3).Raw(4).Op(4).Raw(5).Op(4).Raw(1);
        edits.Op(5).Raw(0).Op(5).Raw(256).Op(6).Raw(256).Op(6).Raw(-1);
        edits.Op(7).Raw(0).Op(7).Raw(5).Op(7).Raw(3).Op(8).Op(9).Edge(0);

        // Track operations: a track selector byte below 240 picks track (byte % 11) - 1.
        Script tracks;
        // By the rule above these bytes pick tracks -1, 0, 7, 8 and 9: the two ends of the range,
        // not its middle.
        for (const unsigned nTrack : {0u, 1u, 8u, 9u, 10u})
        {
            // After the track comes the form of the sound reference: 1 with a text here, 0 with
            // bank and number as raw values on the next line.
            tracks.Op(10).Op(nTrack).Op(1).Text("C11");
            tracks.Op(10).Op(nTrack).Op(0).Raw(128).Raw(39);
            tracks.Op(11).Op(nTrack).Raw(300).Op(12).Op(nTrack).Raw(5);
            tracks.Op(13).Op(nTrack).Op(0).Op(3).Op(0).Op(10);
            tracks.Op(13).Op(nTrack).Op(1).Op(200).Op(0).Op(1);
            tracks.Op(14).Op(nTrack).Raw(-1).Op(14).Op(nTrack).Raw(200);
            tracks.Op(15).Op(nTrack).Raw(5).Op(15).Op(nTrack).Raw(0);
            tracks.Op(17).Op(nTrack).Op(2).Op(2).Raw(0x1234).Op(17).Op(nTrack).Op(9).Op(2).Raw(1);
        }
        tracks.Op(16).Op(0).Op(1).Text("C68");
        tracks.Op(16).Op(0).Op(0).Raw(0).Raw(50);
        tracks.Op(16).Op(0).Op(0).Raw(1).Raw(3);
        // Put behind the record edits, so the track operations run on a record those have already
        // changed.
        edits.bytes.insert(edits.bytes.end(), tracks.bytes.begin(), tracks.bytes.end());

        Bytes withEdits = noisy;
        withEdits.insert(withEdits.end(), edits.bytes.begin(), edits.bytes.end());
        const std::string strL = std::to_string(nLayout) + "-";
        Put(strFolder, strL + "zero", zero);
        Put(strFolder, strL + "noisy", noisy);
        Put(strFolder, strL + "edits", withEdits);
        if (nLayout == 131)
        {
            // Copied from the seed with the script, so the same operations also run on a record
            // whose mode byte is 1. The offset comes from the map of layout 131, hence the test
            // above.
            Bytes layer = withEdits;
            // The record starts after the layout selector byte.
            layer[static_cast<std::size_t>(tavrel::test::oracle::kRecord131.nKbd2ModeAt) + 1] = 1;
            Put(strFolder, strL + "kbd2-layer", layer);
        }
    }
}

Bytes TextBytes(const std::string& strText)
{
    // Copies by iterator, so a zero byte inside the string is kept.
    return Bytes(strText.begin(), strText.end());
}

// Definition files: a NAME section among others, numbers in every base, comments, blank
// lines, long names and long lines, entries that do not parse.
const std::string kDefFile = "; instrument definitions\n"
                             "[MIDI]\nchannel = 1\n[BANK]\nA = 0\nDRUM kits here\n"
                             "[NAME]\n"
                             "0, 0 = Grand Piano\n"
                             "  1 ,0= Midi Piano From File ; not a comment\n"
                             "0x01 , 0x01 = Hex Entry\n"
                             "01, 02 = Octal Entry\n"
                             "\n; a comment line\n"
                             ", 7 = Comma First\n"
                             "4, 5 =\n"
                             "2, 3 =    Trailing Blanks   \n"
                             "255, 255 = Unset Key\n"
                             "-1, 5 = Negative\n"
                             "99999999999, 1 = Too Large\n"
                             "1, 2 = A name that is longer than nineteen characters\n"
                             "[KEYBOARD]\n"
                             "1, 3 = After The Section\n";

void WriteDefFileSeeds(const std::string& strFolder)
{
    Put(strFolder, "full", TextBytes(kDefFile));
    Put(strFolder, "no-name-section", TextBytes("[MIDI]\n0, 0 = Nowhere\n"));
    // "NAME" occurs here inside a comment and with no brackets, followed by an entry whose line
    // ends in CR LF.
    Put(strFolder, "name-in-comment", TextBytes("; RENAMED entries\n1, 0 = Found Anyway\r\n"));
    Put(strFolder, "section-ends-at-once", TextBytes("[NAME]\n[BANK]\n0, 0 = Too Late\n"));
    // Three hundred blanks push the entry beyond what a 256-byte line buffer holds; the short line
    // after it shows where reading goes on.
    Put(strFolder, "long-line",
        TextBytes("[NAME]\n" + std::string(300, ' ') + "1, 0 = Cut Line\n0,0=X\n"));
    // The explicit length carries the string past its zero byte; built from the literal alone, it
    // would end after "Zero".
    Put(strFolder, "zero-byte",
        TextBytes(std::string("[NAME]\n1, 0 = Zero\0Byte\n0, 0 = After\n", 33)));
    Put(strFolder, "empty", Bytes{});
}

void WriteTextSeeds(const std::string& strFolder)
{
    Script parse;
    // Each text is a whole operation 0: CheckParse takes nothing but the text, so the script stays
    // in step whatever the texts' lengths.
    for (const char* pszText : {"A11", "A88", "B11", "G88", "a11", "A1", "11", "", "Dr1", "Dr8",
                                "Dr21", "Dr58", "Dr", "Drx", "D11", "A00", "A99", "Dr9", "Z12"})
        parse.Op(0).Text(pszText);
    Put(strFolder, "parse", parse.bytes);

    Script codes;
    // These are selector bytes, not the values themselves. Through TakeBank, 0 to 7 give banks -1
    // to 6 and 9 gives 128; through TakeNumber, 10, 73, 0 and 57 give 0, 63, -10 and 47. The code
    // bytes 0, 14, 30 and 127 become codes -20, 106, 250 and 1123.
    for (unsigned nBank : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 255u})
        for (unsigned nNumber : {10u, 73u, 0u, 57u})
            for (unsigned nCode : {0u, 14u, 30u, 40u, 60u, 100u, 127u})
                codes.Op(2).Op(nBank).Op(nNumber).Op(nCode);
    // Differs: references given by bank, number and whether the other one equals them.
    codes.Op(1).Op(0).Op(10).Op(1).Op(2).Op(3).Op(0).Op(9).Op(20);
    // Still the operation begun on the line above: CheckDiffers reads five groups of bank, number
    // and equality flag, fifteen bytes in all. The leading 1 is the flag of the third group, whose
    // bank and number bytes are 9 and 20. Adding or dropping a byte here shifts whatever follows.
    codes.Op(1).Op(4).Op(5).Op(0).Op(3).Op(10).Op(1);
    Put(strFolder, "codes", codes.bytes);

    Script pairs;
    // After the text, 163 is the code to convert, then come three starting pairs of C and D, one
    // for each class CheckPairCodes goes through: 3 and 10, 7 and 7, 0 and 0.
    for (const char* pszText : {"C3D7", "CPD0", "C10", "CCP", "D", "C", "xC5yDP", ""})
        pairs.Op(3).Text(pszText).Op(163).Op(3).Op(10).Op(7).Op(7).Op(0).Op(0);
    Put(strFolder, "pairs", pairs.bytes);

    Script names;
    for (const char* pszText :
         {"A11", "A12", "B88", "C11", "C56", "Dr1", "Dr7", "Dr21", "E11", "G88"})
        names.Op(4).Op(1).Text(pszText).Op(0).Op(0).Op(0);
    for (unsigned nBank : {1u, 2u, 3u, 9u})
        names.Op(4).Op(0).Op(nBank).Op(10).Op(0);
    // Operation 5 doubles its length byte, so half the size is written. That byte holds at most
    // 255, which keeps the definition text below 512 characters.
    names.Op(5).Op(1).Op(static_cast<unsigned>(kDefFile.size() / 2));
    for (char c : kDefFile)
        names.Op(static_cast<unsigned char>(c));
    // Operation 6 looks names up in the file that operation 5 wrote, so these have to come after
    // it in the same script. The two zeros are the bank and number bytes, which are read even
    // though a text is given.
    for (const char* pszText : {"C11", "A11", "D11", "Dr5", "E12"})
        names.Op(6).Op(1).Text(pszText).Op(0).Op(0);
    Put(strFolder, "names", names.bytes);
}

// Hand-over requests: taken ones, ones still arriving, and each way of being refused. The
// first byte picks how the target takes the rest: even as it is, odd framed as a request.
void WriteShellOpenRequestSeeds(const std::string& strFolder)
{
    // For requests spelled out in full, leading slash and line feed included, so that either can
    // also be left out or misplaced.
    const auto Raw = [](const std::string& strBytes) {
        Bytes bytes{0};
        bytes.insert(bytes.end(), strBytes.begin(), strBytes.end());
        return bytes;
    };
    // For the inner text alone, which is why these strings begin with "d/" and carry no line feed;
    // the target adds the frame.
    const auto Framed = [](const std::string& strInner) {
        Bytes bytes{1};
        bytes.insert(bytes.end(), strInner.begin(), strInner.end());
        return bytes;
    };
    Put(strFolder, "path", Raw("/home/user/banks/Pop Ballad.arr\n"));
    Put(strFolder, "root", Raw("/\n"));
    Put(strFolder, "utf8", Raw("/d/Caf\xC3\xA9 \xE2\x99\xAA \xF0\x9F\x8E\xB9.arr\n"));
    Put(strFolder, "no-break-space", Raw("/d/a\xC2\xA0z\n"));
    Put(strFolder, "arriving", Raw("/home/user/ba"));
    // Stops after the first byte of a two-byte letter with no line feed, so the text is not yet
    // wrong, merely unfinished.
    Put(strFolder, "cut-letter", Raw("/d/Caf\xC3"));
    Put(strFolder, "line-feed-inside", Raw("/d/bank.arr\nnotes.arr\n"));
    Put(strFolder, "two-requests", Raw("/d/a.arr\n/d/b.arr\n"));
    Put(strFolder, "carriage-return", Raw("/d/bank.arr\r\n"));
    Put(strFolder, "tab-arriving", Raw("/d/a\tb"));
    Put(strFolder, "token", Raw("/d/bank.arr\tkwin-1234-5678_TIME42\n"));
    Put(strFolder, "raise", Raw("\n"));
    Put(strFolder, "raise-token", Raw("\t0123456789abcdef\n"));
    Put(strFolder, "token-space", Raw("/d/a.arr\tab cd\n"));
    Put(strFolder, "two-tabs", Raw("/d/a.arr\tab\tcd\n"));
    Put(strFolder, "empty-token", Raw("/d/a.arr\t\n"));
    Put(strFolder, "escape", Raw("/d/\x1B[31m.arr\n"));
    Put(strFolder, "zero", Raw(std::string("/d/a\0b\n", 6)));
    Put(strFolder, "delete", Raw("/d/a\x7Fz\n"));
    Put(strFolder, "c1-next-line", Framed("d/a\xC2\x85z"));
    // The literal is split because a hex escape takes in all the hex digits that follow it: joined
    // up, the 3 and the 1 would become part of \x9B.
    Put(strFolder, "c1-csi",
        Framed("d/a\xC2\x9B"
               "31m"));
    // C0 AF is a slash spelled in two bytes, and the next seed spells it in three. UTF-8 forbids
    // both, as a check for "/" on the raw bytes would miss them.
    Put(strFolder, "overlong", Framed("d/\xC0\xAF"));
    Put(strFolder, "overlong-3", Framed("d/\xE0\x80\xAF"));
    // ED A0 80 would be U+D800, the first surrogate, and F4 90 80 80 in the next seed U+110000,
    // one past the last code point.
    Put(strFolder, "surrogate", Framed("d/\xED\xA0\x80"));
    Put(strFolder, "beyond-max", Framed("d/\xF4\x90\x80\x80"));
    Put(strFolder, "latin1", Framed("d/Caf\xE9"));
    Put(strFolder, "relative", Raw("bank.arr\n"));
    Put(strFolder, "empty-line", Raw("\n"));
    Put(strFolder, "nothing", Raw(""));
    // The two lengths are one letter apart, so the point where a request becomes too long is tried
    // from both sides.
    Put(strFolder, "longest", Framed(std::string(8191, 'a')));
    Put(strFolder, "one-too-long", Framed(std::string(8192, 'a')));
}

// Texts for the output encoders: formulas, separators, controls of both ranges, Latin-1 and
// wider UTF-8, and malformed UTF-8.
void WriteEncoderSeeds(const std::string& strFolder)
{
    const std::vector<std::string> texts = {"Pop Ballad", "x;=1+2",       "=1+2",
                                            "+",          "-3",           "@SUM(A1)",
                                            "\tlead",     "\rlead",       "Say \"hi\", ok",
                                            "a\nb",       "caf\xC3\xA9",  "\x7F\xC2\x85\xC2\x9F",
                                            "\x1B[2J",    "\xE2\x82\xAC", "\xF0\x9F\x8E\xB9",
                                            "\xFF\xFE",   "\xC0\x80",     "\xED\xA0\x80",
                                            "\xC3",       "back\\slash",  ""};
    // The files are numbered by position, so a text added in the middle renames the later ones;
    // one added at the end leaves them alone.
    for (std::size_t i = 0; i < texts.size(); ++i)
        Put(strFolder, "text" + std::to_string(i), Bytes(texts[i].begin(), texts[i].end()));
}

// Inputs of bank_writer: a bank byte (bit 0 layout 131, bit 1 a second name, bit 2 a count
// one past the records, bits 3 to 5 the records less one), the number of changes, three bytes
// a change (index plus one, flags: absolute, expected none/right/stale/wrong size, new
// pattern/same/copied/too short; a seed), and what another writer did (bit 0 it wrote, bit 1 a
// change's own new bytes, the rest the record).
void WriteBankWriterSeeds(const std::string& strFolder)
{
    // 0x38 means eight records of layout 164, and 0x0C two records with a count of three. In
    // "swap", the change 2, 0x12, 4 means index 1, relative, right expectation, a copy of record
    // 4; the change 5, 0x12, 1 copies record 1 back to index 4. A last byte of 0x0B says another
    // writer put a change's own new bytes into record 2. The second byte must match the number of
    // three-byte groups, or the reading slips.
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"no-change", {0x38, 0}},
        {"one-in-place", {0x38, 1, 3, 0x02, 9, 0}},
        {"one-stale", {0x38, 1, 3, 0x04, 9, 0}},
        {"swap", {0x38, 2, 2, 0x12, 4, 5, 0x12, 1, 0}},
        {"swap-hard-link", {0x3A, 2, 2, 0x12, 4, 5, 0x12, 1, 0}},
        {"swap-131", {0x39, 2, 2, 0x12, 4, 5, 0x12, 1, 0}},
        {"relative-twice", {0x38, 2, 3, 0x02, 7, 4, 0x02, 8, 0x0B}},
        {"absolute-twice", {0x38, 2, 3, 0x03, 7, 4, 0x03, 8, 0x0B}},
        {"relative-in-place-twice", {0x3A, 1, 3, 0x02, 7, 0x0B}},
        {"other-writer", {0x38, 2, 1, 0x02, 7, 2, 0x02, 8, 0x01}},
        {"repeated-index", {0x38, 2, 3, 0x00, 1, 3, 0x00, 2, 0}},
        {"bad-index", {0x38, 2, 0, 0x00, 1, 3, 0x00, 2, 0}},
        {"past-the-end", {0x0C, 2, 1, 0x00, 1, 3, 0x00, 2, 0}},
        {"wrong-sizes", {0x38, 2, 1, 0x06, 1, 2, 0x18, 2, 0}},
        {"six-changes",
         {0x3B, 6, 1, 2, 1, 2, 2, 2, 3, 0x12, 3, 4, 0x0A, 4, 5, 0x03, 5, 6, 0x10, 6, 0x07}},
    };
    for (const auto& [strName, bytes] : seeds)
        Put(strFolder, strName, bytes);
}

// Apply documents, each behind a mode byte (how the reader gets the bytes, where a failing
// source fails): the three forms as the reading subcommands write them, with every field or
// some; the limits (nesting, numbers, a byte order mark); and faults of every kind.
void WriteApplyDocumentSeeds(const std::string& strFolder)
{
    const std::string strTrack = "{\"track\": 2, \"name\": \"ACC1\", \"program\": {\"ref\": "
                                 "\"C11\", \"name\": \"C11:Strings\"}, \"byte2\": 77, \"byte3\": "
                                 "0, \"pair\": {\"c\": 10, \"d\": 3}, \"signed_byte\": -16, "
                                 "\"flag\": 1}";
    // The track object is nested in the record, so a single text holds each kind of value the form
    // has: numbers, strings, a list and objects inside objects.
    const std::string strRecord =
        "{\"file\": \"b.arr\", \"index\": 0, \"name\": \"Pop Ballad\", \"head\": {\"ref\": "
        "\"A12\", \"name\": \"A12:BritePiano\"}, \"one_based_byte\": 5, \"raw_byte\": 200, "
        "\"tempo\": 120, \"drum_maps\": [1, 2, 3, 8], \"kick\": 4, \"snare\": 2, \"tracks\": [" +
        strTrack + "]}";
    // Several numbers sit right at a limit: 2147483647 and 2147483648 on either side of the
    // largest int, 18446744073709551615 as the largest unsigned 64-bit value, and 1e400 beyond a
    // double. In "bad-utf8", C3 announces a second byte that 28 cannot be. The escapes are doubled
    // so that the backslash itself reaches the JSON reader.
    const std::vector<std::pair<std::string, std::string>> documents = {
        {"export-list", "[\n  " + strRecord + ",\n  {\"index\": 3, \"tempo\": 96}\n]\n"},
        {"list-without-indices", "[{\"tempo\": 90}, {\"name\": \"Caf\xC3\xA9\"}, {}]"},
        {"show-object", strRecord + "\n"},
        {"jsonl", "{\"index\": 2, \"tempo\": 31}\n\n{\"index\": 0, \"raw_byte\": 7}\r\n"},
        {"objects-on-one-line", "{\"index\": 1} {\"index\": 2}"},
        {"empty-list", "[]"},
        {"byte-order-mark", "\xEF\xBB\xBF[{\"index\": 0, \"head\": null}]"},
        {"depth-64", std::string(63, '[') + std::string(63, ']')},
        {"depth-65", "[{\"x\": " + std::string(64, '[') + std::string(64, ']') + "}]"},
        {"deep-open", "{\"index\": 0, \"x\": " + std::string(200, '[')},
        {"number-overflow", "[{\"index\": 0, \"tempo\": 1e400}]"},
        {"unsigned-max", "[{\"index\": 18446744073709551615}]"},
        {"beyond-64-bits", "[{\"index\": 0, \"tempo\": 99999999999999999999999}]"},
        {"int-edges", "[{\"index\": 2147483647}, {\"index\": -2147483648}, {\"index\": 1e10}, "
                      "{\"index\": 2147483648}, {\"index\": -2147483648.0}, {\"index\": 3.5}]"},
        {"index-text", "{\"index\": \"0\"}"},
        {"no-index", "{\"tempo\": 100}"},
        {"scalar", "5"},
        {"list-of-scalars", "[1, \"a\", null, true]"},
        {"list-of-lists", "[[{\"index\": 0}]]"},
        {"after-the-list", "[{\"index\": 0}] {\"index\": 1}"},
        {"broken", "[{\"index\": 0,"},
        {"broken-line", "{\"index\": 0}\n{\"index\": \n"},
        {"bad-utf8", "[{\"index\": 0, \"name\": \"\xC3\x28\"}]"},
        {"escapes", "[{\"index\": 0, \"name\": \"\\u00e9\\n\\\"\\ud83c\\udfb9\"}]"},
        {"duplicate-key", "{\"index\": 1, \"index\": 2, \"tempo\": 1}"},
        {"blank", " \t\r\n"},
        {"empty", ""},
    };
    // Handed out in turn by position, so documents 0 to 4 get 0, 1, 3, 64 and 255 and document 5
    // starts again at 0. Inserting a document changes the mode of those after it. The elements are
    // single bytes, so sizeof gives their number.
    const unsigned char kModes[] = {0, 1, 3, 64, 255};
    for (std::size_t i = 0; i < documents.size(); ++i)
    {
        Bytes bytes{kModes[i % sizeof kModes]};
        bytes.insert(bytes.end(), documents[i].second.begin(), documents[i].second.end());
        Put(strFolder, documents[i].first, bytes);
    }
}

// Creates one level only; the parent has to exist. A folder that is already there counts as
// success, so the tool can be run again over an earlier corpus, replacing files of the same name.
bool MakeFolder(const std::string& strPath)
{
    if (mkdir(strPath.c_str(), 0755) == 0)
        return true;
    // mkdir also fails when the path is taken by a plain file, so what is there must be checked
    // for being a folder. stat follows links, and a link to a folder will do.
    struct stat info = {};
    return stat(strPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_fuzz_corpus OUTPUT_FOLDER\n");
        // 2 stands for a wrong call, 1 for a folder or file that could not be written.
        return 2;
    }
    const std::string strRoot = argv[1];
    // Each folder name is paired with the function that fills it. A new target needs its function
    // and one line here, and nothing else in main.
    const std::vector<std::pair<std::string, void (*)(const std::string&)>> targets = {
        {"bank_bytes", WriteBankSeeds},
        {"record_bytes", WriteRecordSeeds},
        {"texts", WriteTextSeeds},
        {"def_file", WriteDefFileSeeds},
        {"shell_open_request", WriteShellOpenRequestSeeds},
        {"encoders", WriteEncoderSeeds},
        {"bank_writer", WriteBankWriterSeeds},
        {"apply_document", WriteApplyDocumentSeeds},
    };
    // Has to come before the loop, because MakeFolder cannot create a target's folder while the
    // root does not exist.
    if (!MakeFolder(strRoot))
    {
        std::perror(strRoot.c_str());
        return 1;
    }
    for (const auto& [strTarget, write] : targets)
    {
        const std::string strFolder = strRoot + "/" + strTarget;
        if (!MakeFolder(strFolder))
        {
            std::perror(strFolder.c_str());
            // A folder that cannot be made ends the run at once, whereas a single failed file is
            // noted by Put and the writing goes on.
            return 1;
        }
        write(strFolder);
    }
    // Reached with all targets attempted; any file that failed on the way still makes the exit
    // status 1, so a build step notices an incomplete corpus.
    return g_bFailed ? 1 : 0;
}
