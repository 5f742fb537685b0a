// SPDX-License-Identifier: GPL-3.0-or-later
// info, list and find: what a file is, and the names a bank holds.

#include "cli/bank_access.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/record_stream.h"
#include "cli/subcommand.h"
#include "model/korg_file_set.h"
#include "words/latin1.h"
#include "words/record_values.h"

#include "words/text_escape.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace tavrel::cli
{

namespace
{

using namespace tavrel::korg_header;

// Memory the regular expression engine may take for a pattern; a pattern that needs more is
// refused as too large.
constexpr std::int64_t kRegexMemory = 8 * 1024 * 1024;

std::string ModelCodeText(unsigned char cCode)
{
    return std::string(1, static_cast<char>(cCode));
}

bool IsPrintableAscii(unsigned char cByte)
{
    return cByte >= 0x20 && cByte < 0x7F;
}

// Groups may nest this deep in a pattern. The engine would take deeper ones, but no name of 16
// characters needs them, and a limit keeps every pattern small to read.
constexpr int kMostGroupDepth = 100;

// How deep the groups of an RE2 pattern nest: parentheses outside classes, escapes and
// \Q...\E quotes.
int GroupDepth(std::string_view pattern)
{
    int nDepth = 0;
    int nDeepest = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i)
    {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size() && pattern[i + 1] == 'Q')
        {
            const std::size_t nEnd = pattern.find("\\E", i + 2);
            if (nEnd == std::string_view::npos)
                break;
            i = nEnd + 1;
        }
        else if (c == '\\')
            ++i;
        else if (c == '[')
        {
            // A ']' first in the class (after '^') is one of its characters.
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '^')
                ++j;
            if (j < pattern.size() && pattern[j] == ']')
                ++j;
            while (j < pattern.size() && pattern[j] != ']')
                j += pattern[j] == '\\' ? 2u : 1u;
            i = j;
        }
        else if (c == '(')
            nDeepest = std::max(nDeepest, ++nDepth);
        else if (c == ')')
            --nDepth;
    }
    return nDeepest;
}

// Whether a name matches what find was asked for. Names and the text are Latin-1.
class NameMatcher
{
public:
    // Throws CliError (status 2) for a text that is not Latin-1 or a pattern that is not a
    // regular expression.
    NameMatcher(const std::string& strText, bool bIgnoreCase, NameMatch eMatch)
        : m_bIgnoreCase(bIgnoreCase), m_eMatch(eMatch)
    {
        std::string strError;
        if (!Utf8ToLatin1(strText, m_strText, strError))
            throw CliError{kStatusUsage, {}, "\"" + strText + "\": " + strError};
        if (m_eMatch == NameMatch::kRegex)
        {
            // Names and the pattern are Latin-1, one character a byte. Letters beyond ASCII
            // are always literal characters in a pattern, so folding them in pattern and name
            // alike is safe; the ASCII letters are folded by the engine.
            std::string strPattern = m_strText;
            if (m_bIgnoreCase)
                strPattern = FoldHigh(strPattern);
            // A pattern is quoted in a message at most 60 bytes long.
            const std::string strShown =
                strText.size() > 60 ? strText.substr(0, 57) + "..." : strText;
            if (GroupDepth(strPattern) > kMostGroupDepth)
                throw CliError{kStatusUsage,
                               {},
                               "\"" + strShown +
                                   "\" is not a regular expression to search names "
                                   "with: its groups nest deeper than " +
                                   std::to_string(kMostGroupDepth) + " levels"};
            RE2::Options regexOptions;
            regexOptions.set_encoding(RE2::Options::EncodingLatin1);
            regexOptions.set_case_sensitive(!m_bIgnoreCase);
            regexOptions.set_log_errors(false);
            regexOptions.set_max_mem(kRegexMemory);
            m_pRegex = std::make_unique<RE2>(strPattern, regexOptions);
            if (!m_pRegex->ok())
                throw CliError{kStatusUsage,
                               {},
                               "\"" + strShown +
                                   "\" is not a regular expression: " + m_pRegex->error()};
        }
        else if (m_bIgnoreCase)
            m_strText = Fold(m_strText);
    }

    bool Matches(std::string_view name)
    {
        if (m_eMatch == NameMatch::kRegex)
        {
            if (!m_bIgnoreCase)
                return RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), *m_pRegex);
            FoldHigh(name, m_strFolded);
            return RE2::PartialMatch(m_strFolded, *m_pRegex);
        }
        std::string_view subject = name;
        if (m_bIgnoreCase)
        {
            Fold(name, m_strFolded);
            subject = m_strFolded;
        }
        if (m_eMatch == NameMatch::kPrefix)
            return StartsWith(subject, m_strText);
        return subject.find(m_strText) != std::string_view::npos;
    }

    // The text a name must begin with when a name matches exactly then (a prefix, case
    // matters, no NUL in it); false for any other kind of match.
    bool IsPlainPrefix(std::string_view& prefix) const
    {
        if (m_eMatch != NameMatch::kPrefix || m_bIgnoreCase ||
            m_strText.find('\0') != std::string::npos)
            return false;
        prefix = m_strText;
        return true;
    }

private:
    // A name has at most 16 characters: a loop compares so few sooner than a call of memcmp,
    // which a search of a large bank makes once for every record.
    static bool StartsWith(std::string_view subject, std::string_view prefix)
    {
        if (subject.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (subject[i] != prefix[i])
                return false;
        return true;
    }
    static std::string Fold(std::string strText)
    {
        for (char& c : strText)
            c = static_cast<char>(FoldLatin1(static_cast<unsigned char>(c)));
        return strText;
    }
    static std::string FoldHigh(std::string strText)
    {
        for (char& c : strText)
            if (static_cast<unsigned char>(c) >= 0x80)
                c = static_cast<char>(FoldLatin1(static_cast<unsigned char>(c)));
        return strText;
    }
    // Fold and FoldHigh into strOut, whose storage is used again from one name to the next.
    static void Fold(std::string_view text, std::string& strOut)
    {
        strOut.assign(text);
        for (char& c : strOut)
            c = static_cast<char>(FoldLatin1(static_cast<unsigned char>(c)));
    }
    static void FoldHigh(std::string_view text, std::string& strOut)
    {
        strOut.assign(text);
        for (char& c : strOut)
            if (static_cast<unsigned char>(c) >= 0x80)
                c = static_cast<char>(FoldLatin1(static_cast<unsigned char>(c)));
    }

    bool m_bIgnoreCase;
    NameMatch m_eMatch;
    std::string m_strText;
    std::unique_ptr<RE2> m_pRegex;
    std::string m_strFolded;
};

} // namespace

int RunInfo(const std::vector<std::string>& files, bool bJson)
{
    Outcome outcome;
    Json list = Json::array();
    // A disk image stands for its banks, a folder for its images.
    for (const std::string& strPath : ExpandBankPaths(files, outcome))
    {
        try
        {
            const FileFacts facts = ExamineFile(strPath);
            const unsigned char cModel = facts.abHeader[kModelCodeAt];
            const unsigned char nType = facts.abHeader[kFileTypeAt];
            const unsigned char nSubType = facts.abHeader[kSubTypeAt];
            const bool bBank = facts.bAccepted && nType == kBankFileType;

            Json bankJson = nullptr;
            std::string strBankText;
            if (bBank)
            {
                try
                {
                    Bank bank(strPath, BankAccess::kRead);
                    bankJson = Json{{"count", bank.Count()}, {"data_offset", bank.DataOffset()}};
                    strBankText = ": " + std::to_string(bank.Count()) + " records from offset " +
                                  std::to_string(bank.DataOffset());
                }
                catch (const CliError& error)
                {
                    outcome.Report(error);
                }
            }

            Json entry;
            entry["file"] = strPath;
            entry["korg"] = facts.bAccepted;
            entry["model_code"] = facts.bKorgHeader && IsPrintableAscii(cModel)
                                      ? Json(ModelCodeText(cModel))
                                      : Json(nullptr);
            entry["layout"] =
                facts.bKorgHeader && facts.nLayout != 0 ? Json(facts.nLayout) : Json(nullptr);
            entry["file_type"] = facts.bKorgHeader ? Json(nType) : Json(nullptr);
            entry["sub_type"] = facts.bKorgHeader ? Json(nSubType) : Json(nullptr);
            entry["bank"] = bankJson;
            list.push_back(entry);

            if (bJson)
                continue;
            std::cout << PathToDisplay(strPath) << ": ";
            if (!facts.bAccepted)
            {
                std::cout << "not accepted: " << facts.strRefusal << '\n';
                continue;
            }
            std::cout << (bBank ? "KORG arrangement bank" : "KORG file") << ", model code '"
                      << ModelCodeText(cModel) << "' (layout " << facts.nLayout << "), file type "
                      << static_cast<int>(nType) << ", sub-type " << static_cast<int>(nSubType)
                      << strBankText << '\n';
        }
        catch (const CliError& error)
        {
            outcome.Report(error);
        }
    }
    if (bJson)
        PrintJson(list);
    return outcome.Status();
}

void RecordStream::EndBank(Bank&) {}

void RecordStream::Flush() {}

void RecordStream::Records(Bank& bank, int nFirst, std::span<const unsigned char> records)
{
    const auto nSize = static_cast<std::size_t>(bank.RecordSize());
    for (std::size_t nAt = 0; nAt + nSize <= records.size(); nAt += nSize)
    {
        const std::span<const unsigned char> bytes = records.subspan(nAt, nSize);
        Record(bank, nFirst + static_cast<int>(nAt / nSize), bytes, bank.NameOf(bytes));
    }
}

void StreamBanks(const std::vector<std::string>& banks, Outcome& outcome, RecordStream& stream)
{
    for (const std::string& strPath : ExpandBankPaths(banks, outcome))
    {
        std::optional<Bank> bank;
        bool bBegun = false;
        try
        {
            bank.emplace(strPath, BankAccess::kRead);
            stream.BeginBank(*bank);
            bBegun = true;
            bank->ScanBlocks([&](int nFirst, std::span<const unsigned char> records) {
                stream.Records(*bank, nFirst, records);
            });
        }
        catch (const CliError& error)
        {
            stream.Flush();
            outcome.Report(error);
        }
        // A bank that ends early still gives what it holds.
        if (bBegun)
            stream.EndBank(*bank);
    }
}

int RunList(const std::vector<std::string>& banks, OutputForm eForm)
{
    class List : public RecordStream
    {
    public:
        explicit List(OutputForm eForm) : m_eForm(eForm) {}
        void BeginBank(Bank& bank) override
        {
            m_out.Flush();
            if (m_eForm == OutputForm::kJson)
            {
                // The bank's object is written by hand around its streamed records.
                const Json head{
                    {"file", bank.Path()}, {"layout", bank.Layout()}, {"count", bank.Count()}};
                // "{" + the members + "\n  }": the members, then "records" after them.
                const std::string strHead = JsonText(head, 2, 1);
                std::cout << (m_bFirst ? "\n  {" : ",\n  {")
                          << strHead.substr(1, strHead.size() - 5) << ",\n    \"records\": ";
                m_records.emplace(2);
                m_records->Begin();
            }
            else if (m_eForm == OutputForm::kText)
                std::cout << (m_bFirst ? "" : "\n") << PathToDisplay(bank.Path()) << ": layout "
                          << bank.Layout() << ", " << bank.Count() << " records\n";
            m_bFirst = false;
            // The file's JSON string is made once per bank, and the line is written into a
            // buffer used again for every record.
            m_strFileJson.clear();
            if (m_eForm == OutputForm::kJsonLines)
                AppendJsonString(m_strFileJson, bank.Path());
        }
        void Record(Bank&, int nIndex, std::span<const unsigned char>,
                    std::string_view name) override
        {
            if (m_eForm == OutputForm::kJson)
            {
                m_records->Add(Json{{"index", nIndex}, {"name", Latin1ToUtf8(name)}});
                return;
            }
            if (m_eForm == OutputForm::kJsonLines)
            {
                WriteJsonLinesRecordStart(m_out, m_strFileJson, nIndex, name);
                m_out.Append("}\n");
            }
            else
            {
                char* pAt = m_out.Room(DecimalCounter::kRoom + 4 +
                                       name.size() * kMostBytesPerLatin1Byte + kLatin1WriteSlack);
                pAt = m_index.Write(pAt, nIndex, 4);
                *pAt++ = ' ';
                *pAt++ = ' ';
                pAt = WriteLatin1ToDisplay(pAt, name);
                *pAt++ = '\n';
                m_out.Commit(pAt);
            }
            m_out.LineDone();
        }
        void Records(Bank& bank, int nFirst, std::span<const unsigned char> records) override
        {
            if (m_eForm != OutputForm::kText)
            {
                RecordStream::Records(bank, nFirst, records);
                return;
            }
            // The lines of a whole block in one loop: the index counted up, the name copied
            // whole when it is plain ASCII and through the display table when it is not.
            const auto nSize = static_cast<std::size_t>(bank.RecordSize());
            const int nWidth = bank.NameWidth();
            const std::size_t nLine = DecimalCounter::kRoom + 4 + 3 +
                                      static_cast<std::size_t>(nWidth) * kMostBytesPerLatin1Byte +
                                      kLatin1WriteSlack + 16;
            // The counter and the place in the buffer are the loop's own while it runs.
            DecimalCounter index = m_index;
            char* pLimit = nullptr;
            char* pAt = m_out.Lines(nLine, pLimit);
            int nIndex = nFirst;
            const unsigned char* const pEnd = records.data() + records.size();
            for (const unsigned char* pRecord = records.data(); pRecord + nSize <= pEnd;
                 pRecord += nSize, ++nIndex)
            {
                if (pAt >= pLimit)
                {
                    m_out.Commit(pAt);
                    m_out.LineDone();
                    pAt = m_out.Lines(nLine, pLimit);
                }
                pAt = index.Write(pAt, nIndex, 4);
                *pAt++ = ' ';
                *pAt++ = ' ';
                pAt = WriteStoredNameToDisplay(pAt, pRecord, nWidth);
                *pAt++ = '\n';
            }
            m_out.Commit(pAt);
            m_out.LineDone();
            m_index = index;
        }
        void Flush() override { m_out.Flush(); }
        void EndBank(Bank&) override
        {
            m_out.Flush();
            if (!m_records)
                return;
            m_records->End();
            std::cout << "\n  }";
            m_records.reset();
        }
        bool m_bFirst = true;

    private:
        OutputForm m_eForm;
        std::optional<JsonArrayStream> m_records;
        std::string m_strFileJson;
        OutputBuffer m_out;
        DecimalCounter m_index;
    } list(eForm);

    Outcome outcome;
    if (eForm == OutputForm::kJson)
        JsonArrayStream().Begin();
    StreamBanks(banks, outcome, list);
    if (eForm == OutputForm::kJson)
    {
        if (list.m_bFirst)
            std::cout << "]\n";
        else
            std::cout << "\n]\n";
    }
    return outcome.Status();
}

int RunFind(const std::string& strText, const std::vector<std::string>& banks, bool bIgnoreCase,
            NameMatch eMatch, OutputForm eForm)
{
    Outcome outcome;
    std::optional<NameMatcher> matcher;
    try
    {
        matcher.emplace(strText, bIgnoreCase, eMatch);
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
        return outcome.Status();
    }

    class Find : public RecordStream
    {
    public:
        Find(NameMatcher& matcher, OutputForm eForm) : m_matcher(matcher), m_eForm(eForm) {}
        void BeginBank(Bank& bank) override
        {
            // What every line of the bank begins with is made once: the path for display, or
            // its JSON string; the line goes into a buffer used again.
            m_strFileText.clear();
            if (m_eForm == OutputForm::kJsonLines)
                AppendJsonString(m_strFileText, bank.Path());
            else if (m_eForm == OutputForm::kText)
                m_strFileText = PathToDisplay(bank.Path());
        }
        void Record(Bank& bank, int nIndex, std::span<const unsigned char> bytes,
                    std::string_view name) override
        {
            if (!m_matcher.Matches(name))
                return;
            m_bFound = true;
            if (m_eForm == OutputForm::kJson)
            {
                m_list.Add(
                    Json{{"file", bank.Path()}, {"index", nIndex}, {"name", Latin1ToUtf8(name)}});
                return;
            }
            if (m_eForm == OutputForm::kJsonLines)
            {
                WriteJsonLinesRecordStart(m_out, m_strFileText, nIndex, name);
                m_out.Append("}\n");
            }
            else
            {
                m_out.Append(m_strFileText);
                char* pAt = m_out.Room(DecimalCounter::kRoom + 4 +
                                       static_cast<std::size_t>(bank.NameWidth()) *
                                           kMostBytesPerLatin1Byte +
                                       kLatin1WriteSlack + 16);
                *pAt++ = ':';
                pAt = m_index.Write(pAt, nIndex);
                *pAt++ = ':';
                pAt = WriteStoredNameToDisplay(pAt, bytes.data(), bank.NameWidth());
                *pAt++ = '\n';
                m_out.Commit(pAt);
            }
            m_out.LineDone();
        }
        void Records(Bank& bank, int nFirst, std::span<const unsigned char> records) override
        {
            std::string_view prefix;
            const auto nWidth = static_cast<std::size_t>(bank.NameWidth());
            if (!m_matcher.IsPlainPrefix(prefix) || prefix.empty() || nWidth > 16)
            {
                RecordStream::Records(bank, nFirst, records);
                return;
            }
            // A name longer than the field cannot be the beginning of a name.
            if (prefix.size() > nWidth)
                return;
            // The prefix holds no NUL, so the field's first bytes equal to it are the name's:
            // the first eight, then the next eight, compared as words under a mask.
            std::uint64_t anPrefix[2] = {};
            std::uint64_t anMask[2] = {};
            std::memcpy(anPrefix, prefix.data(), prefix.size());
            std::memset(anMask, 0xFF, prefix.size());
            const auto nSize = static_cast<std::size_t>(bank.RecordSize());
            // Text lines are written in the loop, with its own pointer into the buffer, as
            // Record writes them; the path is copied from a copy with room to read beyond it.
            const std::size_t nLine = m_strFileText.size() + 16 + DecimalCounter::kRoom + 3 +
                                      nWidth * kMostBytesPerLatin1Byte + kLatin1WriteSlack + 16;
            const bool bLines = m_eForm == OutputForm::kText && nLine <= OutputBuffer::WriteSize();
            const std::string strFile = m_strFileText + std::string(16, '\0');
            DecimalCounter index = m_index;
            char* pLimit = nullptr;
            char* pAt = bLines ? m_out.Lines(nLine, pLimit) : nullptr;
            for (std::size_t nAt = 0; nAt + nSize <= records.size(); nAt += nSize)
            {
                std::uint64_t anField[2];
                std::memcpy(anField, records.data() + nAt, sizeof anField);
                if ((((anField[0] ^ anPrefix[0]) & anMask[0]) |
                     ((anField[1] ^ anPrefix[1]) & anMask[1])) != 0)
                    continue;
                const int nIndex = nFirst + static_cast<int>(nAt / nSize);
                const std::span<const unsigned char> bytes = records.subspan(nAt, nSize);
                if (!bLines)
                {
                    Record(bank, nIndex, bytes, bank.NameOf(bytes));
                    continue;
                }
                m_bFound = true;
                if (pAt >= pLimit)
                {
                    m_out.Commit(pAt);
                    m_out.LineDone();
                    pAt = m_out.Lines(nLine, pLimit);
                }
                pAt = PutPadded(pAt, strFile.data(), m_strFileText.size());
                *pAt++ = ':';
                pAt = index.Write(pAt, nIndex);
                *pAt++ = ':';
                pAt = WriteStoredNameToDisplay(pAt, bytes.data(), static_cast<int>(nWidth));
                *pAt++ = '\n';
            }
            if (bLines)
            {
                m_out.Commit(pAt);
                m_out.LineDone();
                m_index = index;
            }
        }
        void Flush() override { m_out.Flush(); }
        void EndBank(Bank&) override { m_out.Flush(); }
        bool m_bFound = false;
        JsonArrayStream m_list;

    private:
        NameMatcher& m_matcher;
        OutputForm m_eForm;
        std::string m_strFileText;
        OutputBuffer m_out;
        DecimalCounter m_index;
    } find(*matcher, eForm);

    StreamBanks(banks, outcome, find);
    if (eForm == OutputForm::kJson)
    {
        find.m_list.End();
        std::cout << '\n';
    }
    if (!find.m_bFound)
        outcome.Raise(kStatusNoMatch);
    return outcome.Status();
}

Subcommand AddInfoCommand(CLI::App& app)
{
    struct Options
    {
        bool bJson = false;
        std::vector<std::string> files;
    };
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pInfo =
        app.add_subcommand("info", "Tell for each file whether it is an accepted KORG file, "
                                   "its model code, layout, file type and sub-type; for a "
                                   "bank also its record count and data offset");
    AddJson(*pInfo, pOptions->bJson);
    pInfo->add_option("FILE", pOptions->files, "Files to examine")->type_name("FILE")->required();
    return {pInfo, [pOptions] { return RunInfo(pOptions->files, pOptions->bJson); }};
}

Subcommand AddListCommand(CLI::App& app)
{
    struct Options
    {
        bool bJson = false;
        bool bJsonLines = false;
        std::vector<std::string> banks;
    };
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pList =
        app.add_subcommand("list", "List the index and name of every record of each bank");
    AddJsonForms(*pList, pOptions->bJson, pOptions->bJsonLines,
                 "Print JSON Lines: one object {file, index, name} per record");
    pList->add_option("BANK", pOptions->banks, "Arrangement banks")->type_name("FILE")->required();
    return {pList, [pOptions] {
                return RunList(pOptions->banks, FormOf(pOptions->bJson, pOptions->bJsonLines));
            }};
}

Subcommand AddFindCommand(CLI::App& app)
{
    struct Options
    {
        bool bJson = false;
        bool bJsonLines = false;
        bool bIgnoreCase = false;
        bool bContains = false;
        bool bRegex = false;
        std::string strText;
        std::vector<std::string> banks;
    };
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pFind =
        app.add_subcommand("find", "Find the records whose name begins with TEXT, holds it "
                                   "(--contains) or matches it (--regex); case matters unless "
                                   "-i is given");
    AddJsonForms(*pFind, pOptions->bJson, pOptions->bJsonLines,
                 "Print JSON Lines: one object {file, index, name} per match");
    pFind->add_flag("-i,--ignore-case", pOptions->bIgnoreCase, "Ignore the case of letters");
    CLI::Option* pContains =
        pFind->add_flag("--contains", pOptions->bContains, "Match TEXT anywhere in the name");
    pFind
        ->add_flag("--regex", pOptions->bRegex,
                   "TEXT is a regular expression (ECMAScript), searched in the name")
        ->excludes(pContains);
    pFind->add_option("TEXT", pOptions->strText, "Beginning of the name, text or pattern")
        ->required();
    pFind->add_option("BANK", pOptions->banks, "Arrangement banks")->type_name("FILE")->required();
    return {pFind, [pOptions] {
                const NameMatch eMatch = pOptions->bRegex      ? NameMatch::kRegex
                                         : pOptions->bContains ? NameMatch::kContains
                                                               : NameMatch::kPrefix;
                return RunFind(pOptions->strText, pOptions->banks, pOptions->bIgnoreCase, eMatch,
                               FormOf(pOptions->bJson, pOptions->bJsonLines));
            }};
}

} // namespace tavrel::cli
