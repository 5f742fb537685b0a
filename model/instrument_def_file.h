// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>

constexpr int kDefNameSize = 20;

// One entry line of a definition file's NAME section: "first, second = name".
struct DefNameEntry
{
    int m_nFirst = 0;
    int m_nSecond = 0;
    // At most 19 characters and a NUL.
    char m_szName[kDefNameSize] = {};
};

// Reads the names of an instrument definition file: a text file in sections, whose NAME section
// (the lines after the first line containing "NAME", up to a line beginning with "[") pairs two
// numbers with a name. Lines are read into g_defLineBuffer, 255 characters at a time.
class CInstrumentDefFile
{
public:
    // Opens the file at pszPath for reading; a null path or a file that cannot be opened leaves
    // the reader without a file, and then nothing is ever found.
    explicit CInstrumentDefFile(const char* pszPath);
    // Closes the file.
    ~CInstrumentDefFile();
    CInstrumentDefFile(const CInstrumentDefFile&) = delete;
    CInstrumentDefFile& operator=(const CInstrumentDefFile&) = delete;

    // Closes the file, if any; the reader has none afterwards.
    void Close();
    // Reads from the start of the file until a line containing pszPattern; 1 with that line in
    // g_defLineBuffer and the file positioned after it, 0 without a file or at the end.
    int FindLine(const char* pszPattern);
    // The name of the first entry of the NAME section whose numbers are nFirst and nSecond, in
    // g_defLineBuffer (valid until the next line is read); null when there is none.
    const char* LookupName(int nFirst, int nSecond);

    // The cursor helpers move pszCursor through a NUL-terminated line; a null cursor stays null
    // and reads as the end of the line.

    // Passes over white space (blank, tab, line feed, vertical tab, form feed, carriage return)
    // and, at a ';', over the rest of the line, which is a comment.
    static void SkipBlanks(const char*& pszCursor);
    // SkipBlanks, then 1 and past cExpected when it comes next; else 0 with the cursor on the
    // next character. The NUL is never consumed.
    static int Expect(const char*& pszCursor, char cExpected);
    // SkipBlanks, then -1 at the end of the line. Otherwise an unsigned 32-bit number in
    // decimal, octal (leading 0) or hexadecimal (0x or 0X), with an optional sign that negates
    // it modulo 2^32, given as a signed 32-bit int; a number beyond 32 bits gives 0xFFFFFFFF
    // (-1). Where no digits stand the result is 0 and the cursor stays.
    static int ReadNumber(const char*& pszCursor);
    // Reads "first , second = name" into entry: 1 when both numbers are 0 or more and both
    // separators came; the name, without leading blanks, runs to the end of the line (carriage
    // return and line feed excluded) and is cut to 19 characters. On 0 the entry holds what was
    // read so far.
    static int ParseEntry(const char*& pszCursor, DefNameEntry& entry);

private:
    // ReadNumber, then Expect cSeparator: 1 when the number is 0 or more and the separator
    // came; nNumber holds the number read either way.
    static int ParseKeyNumber(const char*& pszCursor, int& nNumber, char cSeparator);
    // SkipBlanks, then the name to the end of the line, cut to 19 characters.
    static void CopyName(const char*& pszCursor, DefNameEntry& entry);

    std::FILE* m_pFile = nullptr;
    // Whether a line has been read since the file was opened.
    bool m_bRead = false;
};
