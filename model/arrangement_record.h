// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/bank_format.h"

#include <cstdio>
#include <span>
#include <vector>

class CSoundRef;
class CPairCode;

// Caller-supplied conversion of a track's byte 3: receives the stored byte (0 to 255).
class CTrackByte3Conversion
{
public:
    virtual ~CTrackByte3Conversion() = default;
    virtual int FromStoredByte(int nByte) = 0;
};

// A value for track byte 3. Its conversion to a stored code is the default one, which gives 0
// for every value.
class CTrackByte3Value
{
public:
    int m_nValue = 0;
    int ToCode() const { return 0; }
};

// One arrangement record, held exactly as stored. Every operation of the base fails: Size gives
// 0, GetTrackName null, the rest 0 without touching their arguments. Results are 1 on success
// and 0 on failure; a failing getter leaves its out-parameter as it was (GetTrackFlag sets its
// flag to 0 first). Setters change only the bytes in memory; Write takes them to the file.
class CArrangementRecord
{
public:
    CArrangementRecord() = default;
    virtual ~CArrangementRecord();

    // Record length in bytes: 164 or 131.
    virtual int Size();
    // Reads Size bytes from the stream's position. 0 when the record comes short. The read does
    // not take the stream's lock: no other thread may use the stream meanwhile.
    virtual int Read(std::FILE* pFile);
    // Writes Size bytes at the stream's position; does not flush. 0 when the write comes short.
    virtual int Write(std::FILE* pFile);
    // Copies the name as strncpy does with the field width (16 or 10), then a NUL at that width;
    // pszName must hold width + 1 characters (callers pass tavrel::format::kNameBufferSize).
    virtual int GetName(char* pszName);
    // Stores at most the field width of pszName, NUL-padding a shorter name; bytes are stored
    // unchanged.
    virtual int SetName(const char* pszName);

    // Head reference: bank and number from the head code field; the caller's definition file
    // path stays. A code without a reference gives bank -1, number -1. Always 1.
    virtual int GetHeadReference(CSoundRef& ref);
    // Stores the head code of ref's bank and number; a reference without one is stored 0xFFFF.
    // Always 1.
    virtual int SetHeadReference(const CSoundRef& ref);
    // Constant name of track nTrack (0 to 8), or null when the track does not exist. Layout 131
    // has track 7 ("KBD2-LAYER") while its KBD2 mode byte is 1 and track 8 ("KBD2-SPLIT")
    // otherwise, both in block 7. The text is not owned by the caller.
    virtual const char* GetTrackName(int nTrack);

    // Every track operation gives 0 for a track that does not exist and then changes neither the
    // record nor the caller's object (GetTrackFlag sets its flag to 0 first).

    // Bank and number of the track's program code; bank -1, number -1 for a code without a
    // reference. ref keeps its definition file path.
    virtual int GetTrackProgram(int nTrack, CSoundRef& ref);
    // Stores the program code of ref's bank and number; 0xFFFF when it has none.
    virtual int SetTrackProgram(int nTrack, const CSoundRef& ref);
    // Track byte 2, 0 to 255, unconverted.
    virtual int GetTrackByte2(int nTrack, int& nValue);
    // Stores the low 8 bits of nValue.
    virtual int SetTrackByte2(int nTrack, int nValue);
    // Gives conversion.FromStoredByte(stored byte 3), or 0 for a track that does not exist.
    virtual int GetTrackByte3(int nTrack, CTrackByte3Conversion& conversion);
    // Writes value's default code (0) into byte 3; 1, or 0 for a track that does not exist.
    virtual int SetTrackByte3(int nTrack, CTrackByte3Value value);
    // C and D value of the track's pair code byte (a nibble of 11 to 15 comes back as such).
    virtual int GetTrackPairCode(int nTrack, CPairCode& pair);
    // Stores the pair code of pair's values; 0xFF when a value lies outside 0 to 10.
    virtual int SetTrackPairCode(int nTrack, const CPairCode& pair);
    // Track byte 5 as two's complement, -128 to 127.
    virtual int GetTrackSignedByte(int nTrack, int& nValue);
    // Stores the low 8 bits of nValue; no range check.
    virtual int SetTrackSignedByte(int nTrack, int nValue);
    // Bit 2 of track byte 6: 0 or 1.
    virtual int GetTrackFlag(int nTrack, int& nFlag);
    // Sets bit 2 of track byte 6 when nFlag is not 0, else clears it; the other bits stay.
    virtual int SetTrackFlag(int nTrack, int nFlag);

    // Stored byte + 1 (1 to 256).
    virtual int GetOneBasedByte(int& nValue);
    // Stores nValue - 1 truncated to 8 bits; no range check.
    virtual int SetOneBasedByte(int nValue);
    virtual int GetRawByte(int& nValue);
    // Stores nValue truncated to 8 bits; no range check.
    virtual int SetRawByte(int nValue);
    // Drum map (stored + 1, so 1 to 256) of variation 1 to 4; 0 for another variation.
    virtual int GetDrumMap(int nVariation, int& nMap);
    // Variation 1 to 4, map 1 to 8; otherwise 0 and nothing stored.
    virtual int SetDrumMap(int nVariation, int nMap);
    virtual int GetKickDesignation(int& nValue);
    // 1 to 4; otherwise 0 and nothing stored.
    virtual int SetKickDesignation(int nValue);
    virtual int GetSnareDesignation(int& nValue);
    virtual int SetSnareDesignation(int nValue);
    // Stored byte + 30 (30 to 285).
    virtual int GetTempo(int& nTempo);
    // 30 to 240; otherwise 0 and nothing stored.
    virtual int SetTempo(int nTempo);

protected:
    CArrangementRecord(const CArrangementRecord&) = default;
    CArrangementRecord& operator=(const CArrangementRecord&) = default;
};

// The operations both layouts share, written once over a layout's byte map (TLayout, defined
// with the operations in arrangement_record.cpp). m_abRecord holds the record as stored.
template <class TLayout, int TSize>
class CLayoutRecord : public CArrangementRecord
{
public:
    unsigned char m_abRecord[static_cast<unsigned>(TSize)];

    // Every byte 0.
    CLayoutRecord();

    int Size() override;
    int Read(std::FILE* pFile) override;
    int Write(std::FILE* pFile) override;
    int GetName(char* pszName) override;
    int SetName(const char* pszName) override;

    int GetHeadReference(CSoundRef& ref) override;
    int SetHeadReference(const CSoundRef& ref) override;
    const char* GetTrackName(int nTrack) override;
    int GetTrackProgram(int nTrack, CSoundRef& ref) override;
    int SetTrackProgram(int nTrack, const CSoundRef& ref) override;
    int GetTrackByte2(int nTrack, int& nValue) override;
    int SetTrackByte2(int nTrack, int nValue) override;
    int GetTrackByte3(int nTrack, CTrackByte3Conversion& conversion) override;
    int SetTrackByte3(int nTrack, CTrackByte3Value value) override;
    int GetTrackPairCode(int nTrack, CPairCode& pair) override;
    int SetTrackPairCode(int nTrack, const CPairCode& pair) override;
    int GetTrackSignedByte(int nTrack, int& nValue) override;
    int SetTrackSignedByte(int nTrack, int nValue) override;
    int GetTrackFlag(int nTrack, int& nFlag) override;
    int SetTrackFlag(int nTrack, int nFlag) override;

    // One field of track nTrack's 8-byte block, nOffset bytes into it: nWidth 1 is a byte
    // (0 to 255), nWidth 2 a 16-bit little-endian value read unsigned (0 to 65535); a write
    // stores the low 8 or 16 bits of nValue. 1 on success; 0, touching nothing, when the track
    // does not exist, nWidth is neither 1 nor 2, or the field does not lie inside the block.
    int ReadTrackField(int nTrack, int nOffset, int& nValue, int nWidth);
    int WriteTrackField(int nTrack, int nOffset, int nValue, int nWidth);

    int GetOneBasedByte(int& nValue) override;
    int SetOneBasedByte(int nValue) override;
    int GetRawByte(int& nValue) override;
    int SetRawByte(int nValue) override;
    int GetDrumMap(int nVariation, int& nMap) override;
    int SetDrumMap(int nVariation, int nMap) override;
    int GetKickDesignation(int& nValue) override;
    int SetKickDesignation(int nValue) override;
    int GetSnareDesignation(int& nValue) override;
    int SetSnareDesignation(int nValue) override;
    int GetTempo(int& nTempo) override;
    int SetTempo(int nTempo) override;

private:
    // Record offset of the field, when the track exists and the field lies in its block.
    int TrackFieldAt(int nTrack, int nOffset, int nWidth, int& nAt);
};

struct RecordLayout164;
struct RecordLayout131;

class CArrangementRecord164 : public CLayoutRecord<RecordLayout164, tavrel::format::kRecordSize164>
{
};

class CArrangementRecord131 : public CLayoutRecord<RecordLayout131, tavrel::format::kRecordSize131>
{
public:
    // The KBD2 mode byte (0 to 255), which decides whether track 7 or track 8 exists. Always 1.
    int GetKbd2Mode(int& nMode);
};

// The bytes of a record object exactly as stored (164 or 131 of them); empty for a record of no
// known layout. The span is valid as long as the record object.
std::span<unsigned char> RecordBytes(CArrangementRecord& record);

// Reading records as stored, without a record object, for a walk over many of them (a bank
// file's ScanRecords): each gives what the getters of the layout's record class would give for
// a record object holding the same bytes. nLayout is 164 or 131; pRecord holds a whole record
// of that layout.

// A track of StoredFields: what the track getters give, the program as its stored code.
struct StoredTrack
{
    // GetTrackName; null when the track does not exist, and then the rest is 0.
    const char* pszName;
    // The stored program code, 0 to 65535 (ProgramOfCode gives its bank and number).
    int nProgramCode;
    int nByte2;
    // The stored byte 3, as a conversion that hands it back gets it.
    int nByte3;
    // GetTrackPairCode into a pair code of the layout made fresh.
    int nPairC;
    int nPairD;
    int nSignedByte;
    int nFlag;
};

struct StoredFields
{
    // The stored head code as GetHeadReference reads it (-32768 to 32767; HeadOfCode gives
    // its bank and number).
    int nHeadCode;
    int nOneBasedByte;
    int nRawByte;
    int nTempo;
    // Variations 1 to 4.
    int anDrumMaps[tavrel::format::kVariationCount];
    int nKick;
    int nSnare;
    StoredTrack aTracks[tavrel::format::kTrackCount];
};

// Every field of the record. 0 for another layout (fields then unspecified).
int ReadStoredFields(int nLayout, const unsigned char* pRecord, StoredFields& fields);
// The bank and number GetHeadReference gives for a stored head code, and GetTrackProgram for
// a stored program code, in a record of nLayout (-1 and -1 for a code without a reference, or
// another layout).
void HeadOfCode(int nLayout, int nCode, int& nBank, int& nNumber);
void ProgramOfCode(int nLayout, int nCode, int& nBank, int& nNumber);

// Whether records name one sound (a bank and number) in the head or in the program of a track
// they have, as GetHeadReference and GetTrackProgram read them. Each stored code is read into
// a reference the first time it is met and the answer kept, so a walk over many records looks
// at each record's codes in place.
class CSoundUseTest
{
public:
    // nLayout: 164 or 131; for another layout no record names the sound.
    CSoundUseTest(int nLayout, int nBank, int nNumber);
    // The first of the records nFrom to nRecords - 1 (nSize bytes each, one after another from
    // pRecords, nSize the layout's record size) that names the sound; nRecords when none does.
    int NextNaming(const unsigned char* pRecords, int nRecords, int nSize, int nFrom);

private:
    // An answer: bits, so that the answers of a record's codes can be or-ed.
    enum : unsigned char
    {
        kOther = 0,
        kNamed = 1,
        kUnknown = 0x80
    };
    template <class TLayout>
    int NextNamingIn(const unsigned char* pRecords, int nRecords, int nFrom);
    unsigned char HeadAnswer(int nStored);
    unsigned char ProgramAnswer(int nCode);

    int m_nLayout;
    int m_nBank;
    int m_nNumber;
    // The answers, by stored 16-bit code.
    std::vector<unsigned char> m_head;
    std::vector<unsigned char> m_program;
};
