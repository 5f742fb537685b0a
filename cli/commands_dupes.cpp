// SPDX-License-Identifier: GPL-3.0-or-later
// dupes: records that appear more than once across a collection of banks.

#include "cli/bank_access.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/subcommand.h"
#include "model/arrangement_record.h"
#include "words/latin1.h"
#include "words/record_values.h"
#include "words/text_escape.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <span>
#include <string_view>

namespace tavrel::cli
{

namespace
{

// Names are at most this long (layout 164's name field).
constexpr std::size_t kMostNameBytes = 16;

// One record of the collection, as little as it takes to group a million of them: its bank,
// its index, hashes of its bytes and of its name, and the name. Each record is hashed once, as
// it is read; groups of equal hashes are checked byte for byte, and records whose hashes
// differ differ.
struct RecordKey
{
    std::uint64_t nContentHash;
    std::uint64_t nNameHash;
    int nBank;
    int nIndex;
    unsigned char nNameLength;
    char acName[kMostNameBytes];

    std::string_view Name() const { return std::string_view(acName, nNameLength); }
};

std::uint64_t Hash(std::span<const unsigned char> bytes)
{
    std::uint64_t nHash = 14695981039346656037ull;
    for (const unsigned char cByte : bytes)
        nHash = (nHash ^ cByte) * 1099511628211ull;
    return nHash;
}

struct Member
{
    int nBank;
    int nIndex;
    std::string strName;
    std::vector<unsigned char> bytes;
};

// The banks of the collection, opened again when their records are compared: at most
// kOpenBanks at a time, the one used longest ago closed first, so that the number of open files
// does not grow with the number of banks.
class BankCache
{
public:
    explicit BankCache(const std::vector<std::string>& paths) : m_paths(paths) {}

    // Throws CliError as Bank does.
    Bank& Get(int nBank)
    {
        ++m_nUses;
        for (Open& open : m_open)
            if (open.nBank == nBank)
            {
                open.nLastUse = m_nUses;
                return *open.pBank;
            }
        if (m_open.size() < kOpenBanks)
            m_open.push_back(Open{});
        Open& slot =
            *std::min_element(m_open.begin(), m_open.end(),
                              [](const Open& a, const Open& b) { return a.nLastUse < b.nLastUse; });
        // The bank it held is closed before the next is opened.
        slot.pBank.reset();
        slot.nBank = -1;
        slot.pBank =
            std::make_unique<Bank>(m_paths[static_cast<std::size_t>(nBank)], BankAccess::kRead);
        slot.nBank = nBank;
        slot.nLastUse = m_nUses;
        return *slot.pBank;
    }

private:
    struct Open
    {
        int nBank = -1;
        std::uint64_t nLastUse = 0;
        std::unique_ptr<Bank> pBank;
    };
    static constexpr std::size_t kOpenBanks = 16;
    const std::vector<std::string>& m_paths;
    std::vector<Open> m_open;
    std::uint64_t m_nUses = 0;
};

} // namespace

int RunDupes(const std::vector<std::string>& banks, bool bJson)
{
    Outcome outcome;
    // The banks that could be read, by their paths; each is read alone, then opened again
    // through the cache when its records are compared.
    std::vector<std::string> paths;
    std::vector<RecordKey> keys;
    for (const std::string& strPath : ExpandBankPaths(banks, outcome))
    {
        const std::size_t nFirstKey = keys.size();
        try
        {
            Bank bank(strPath, BankAccess::kRead);
            const int nBank = static_cast<int>(paths.size());
            // The header's count is checked against the file before anything is kept for
            // every record; the records are then read in blocks, without a record object each.
            bank.RecordCount();
            bank.Scan([&](int i, std::span<const unsigned char> bytes) {
                const std::string_view strName = bank.NameOf(bytes).substr(0, kMostNameBytes);
                const std::span<const unsigned char> name(
                    reinterpret_cast<const unsigned char*>(strName.data()), strName.size());
                RecordKey key{
                    Hash(bytes), Hash(name), nBank, i, static_cast<unsigned char>(strName.size()),
                    {}};
                std::copy(strName.begin(), strName.end(), key.acName);
                keys.push_back(key);
            });
            paths.push_back(strPath);
        }
        catch (const CliError& error)
        {
            // A bank that fails part way adds none of its records.
            keys.resize(nFirstKey);
            outcome.Report(error);
        }
    }

    BankCache cache(paths);
    const auto Load = [&](const RecordKey& key) {
        CArrangementRecord& record = cache.Get(key.nBank).Load(key.nIndex);
        const std::span<unsigned char> bytes = RecordBytes(record);
        return Member{key.nBank, key.nIndex, ReadRecordName(record), {bytes.begin(), bytes.end()}};
    };
    const auto MemberJson = [&](const Member& member) {
        return Json{{"file", paths[static_cast<std::size_t>(member.nBank)]},
                    {"index", member.nIndex},
                    {"name", Latin1ToUtf8(member.strName)}};
    };
    // Each bank's path for display is made once; the text goes out in large pieces.
    std::vector<std::string> displayPaths;
    if (!bJson)
        for (const std::string& strPath : paths)
            displayPaths.push_back(PathToDisplay(strPath));
    OutputBuffer out;
    const auto AppendMember = [&](const Member& member) {
        out.Append(' ');
        out.Append(displayPaths[static_cast<std::size_t>(member.nBank)]);
        char* pAt = out.Room(1 + kMostDecimalBytes);
        *pAt++ = ':';
        out.Commit(WriteDecimal(pAt, member.nIndex));
    };
    const auto AppendName = [&](std::string_view name) {
        char* pAt = out.Room(name.size() * kMostBytesPerLatin1Byte + kLatin1WriteSlack);
        out.Commit(WriteLatin1ToDisplay(pAt, name));
    };

    bool bFound = false;
    Json identical = Json::array();
    Json sameName = Json::array();
    try
    {
        // Byte-identical records: runs of equal content hashes, split by the bytes themselves.
        // Records of different layouts are never equal: their lengths differ.
        std::sort(keys.begin(), keys.end(), [](const RecordKey& a, const RecordKey& b) {
            return std::tie(a.nContentHash, a.nBank, a.nIndex) <
                   std::tie(b.nContentHash, b.nBank, b.nIndex);
        });
        std::vector<std::vector<Member>> identicalGroups;
        for (std::size_t nAt = 0; nAt < keys.size();)
        {
            std::size_t nEnd = nAt + 1;
            while (nEnd < keys.size() && keys[nEnd].nContentHash == keys[nAt].nContentHash)
                ++nEnd;
            if (nEnd - nAt > 1)
            {
                std::map<std::vector<unsigned char>, std::vector<Member>> byBytes;
                for (std::size_t k = nAt; k < nEnd; ++k)
                {
                    Member member = Load(keys[k]);
                    byBytes[member.bytes].push_back(std::move(member));
                }
                for (auto& [bytes, members] : byBytes)
                    if (members.size() > 1)
                        identicalGroups.push_back(std::move(members));
            }
            nAt = nEnd;
        }
        // In the order of their first record.
        std::sort(identicalGroups.begin(), identicalGroups.end(), [](const auto& a, const auto& b) {
            return std::tie(a.front().nBank, a.front().nIndex) <
                   std::tie(b.front().nBank, b.front().nIndex);
        });
        for (const std::vector<Member>& group : identicalGroups)
        {
            bFound = true;
            if (bJson)
            {
                Json members = Json::array();
                for (const Member& member : group)
                    members.push_back(MemberJson(member));
                identical.push_back(members);
                continue;
            }
            out.Append("identical:");
            for (const Member& member : group)
                AppendMember(member);
            out.Append(" \"");
            AppendName(group.front().strName);
            out.Append("\"\n");
            out.LineDone();
        }

        // Equal names, different contents: runs of equal name hashes, split by the names; a
        // group counts when its records are not all the same bytes. Empty names are left out.
        std::sort(keys.begin(), keys.end(), [](const RecordKey& a, const RecordKey& b) {
            return std::tie(a.nNameHash, a.nBank, a.nIndex) <
                   std::tie(b.nNameHash, b.nBank, b.nIndex);
        });
        std::vector<std::vector<Member>> nameGroups;
        for (std::size_t nAt = 0; nAt < keys.size();)
        {
            std::size_t nEnd = nAt + 1;
            while (nEnd < keys.size() && keys[nEnd].nNameHash == keys[nAt].nNameHash)
                ++nEnd;
            if (nEnd - nAt > 1)
            {
                // The names were kept from the scan; the records are read again only when
                // their hashes cannot tell whether their bytes differ.
                std::map<std::string_view, std::vector<const RecordKey*>> byName;
                for (std::size_t k = nAt; k < nEnd; ++k)
                    if (!keys[k].Name().empty())
                        byName[keys[k].Name()].push_back(&keys[k]);
                for (auto& entry : byName)
                {
                    const std::vector<const RecordKey*>& group = entry.second;
                    if (group.size() < 2)
                        continue;
                    bool bDiffer =
                        std::any_of(group.begin(), group.end(), [&](const RecordKey* pKey) {
                            return pKey->nContentHash != group.front()->nContentHash;
                        });
                    if (!bDiffer)
                    {
                        const std::vector<unsigned char> first = Load(*group.front()).bytes;
                        bDiffer =
                            std::any_of(group.begin() + 1, group.end(), [&](const RecordKey* pKey) {
                                return Load(*pKey).bytes != first;
                            });
                    }
                    if (!bDiffer)
                        continue;
                    std::vector<Member> members;
                    for (const RecordKey* pKey : group)
                        members.push_back(
                            Member{pKey->nBank, pKey->nIndex, std::string(pKey->Name()), {}});
                    nameGroups.push_back(std::move(members));
                }
            }
            nAt = nEnd;
        }
        std::sort(nameGroups.begin(), nameGroups.end(), [](const auto& a, const auto& b) {
            return std::tie(a.front().nBank, a.front().nIndex) <
                   std::tie(b.front().nBank, b.front().nIndex);
        });
        for (const std::vector<Member>& group : nameGroups)
        {
            bFound = true;
            if (bJson)
            {
                Json members = Json::array();
                for (const Member& member : group)
                    members.push_back(Json{{"file", paths[static_cast<std::size_t>(member.nBank)]},
                                           {"index", member.nIndex}});
                sameName.push_back(
                    Json{{"name", Latin1ToUtf8(group.front().strName)}, {"records", members}});
                continue;
            }
            out.Append("same name \"");
            AppendName(group.front().strName);
            out.Append("\", different contents:");
            for (const Member& member : group)
                AppendMember(member);
            out.Append('\n');
            out.LineDone();
        }
    }
    catch (const CliError& error)
    {
        out.Flush();
        outcome.Report(error);
    }
    out.Flush();
    if (bJson)
        PrintJson(Json{{"identical", identical}, {"same_name", sameName}});
    if (!bFound)
        outcome.Raise(kStatusNoMatch);
    return outcome.Status();
}

Subcommand AddDupesCommand(CLI::App& app)
{
    struct Options
    {
        bool bJson = false;
        std::vector<std::string> banks;
    };
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pDupes =
        app.add_subcommand("dupes", "Find records that are byte for byte identical, and "
                                    "records with equal names and different contents, "
                                    "across all the banks given; exit status 0 when "
                                    "there are any, 1 when there are none");
    AddJson(*pDupes, pOptions->bJson);
    pDupes->add_option("BANK", pOptions->banks, "Arrangement banks")->type_name("FILE")->required();
    return {pDupes, [pOptions] { return RunDupes(pOptions->banks, pOptions->bJson); }};
}

} // namespace tavrel::cli
