// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/bank_access.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::cli
{

// What a reading subcommand (list, find, uses, export) does with the banks it walks: each
// fills in its own test of a record and its own output.
class RecordStream
{
public:
    virtual ~RecordStream() = default;
    // The bank is open; before its first record.
    virtual void BeginBank(Bank& bank) = 0;
    // Record nIndex of the bank: its bytes as stored (valid during the call) and its name,
    // Latin-1, as GetName gives it.
    virtual void Record(Bank& bank, int nIndex, std::span<const unsigned char> bytes,
                        std::string_view name) = 0;
    // Records nFirst, nFirst + 1, ... of one block read, RecordSize() bytes each, one after
    // another (valid during the call); by default each goes to Record in turn, with its name
    // as Bank::NameOf gives it. For a stream whose work on a record is small enough that the
    // call for each counts.
    virtual void Records(Bank& bank, int nFirst, std::span<const unsigned char> records);
    // After the bank's last record, or after the failure that ended the bank was reported;
    // only for a bank BeginBank was called for.
    virtual void EndBank(Bank& bank);
    // Writes out what the stream holds back of its output (an OutputBuffer): before a failure
    // is reported, so that the report follows the records before it.
    virtual void Flush();
};

// Opens each bank in turn for reading and hands its records to stream in order, read in large
// blocks with no record object per record. A bank that cannot be opened, or whose file ends
// before a record its header counts, is reported on outcome (the records before that one were
// handed over) and the walk goes on with the next bank.
void StreamBanks(const std::vector<std::string>& banks, Outcome& outcome, RecordStream& stream);

} // namespace tavrel::cli
