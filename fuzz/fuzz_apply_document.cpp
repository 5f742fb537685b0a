// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the apply document reader (cli/apply_document.h). The first byte chooses how the
// document's bytes are handed over (in blocks of 1 to 255 bytes, or whole) and where a failing
// source fails; the rest is the document. Checks that the reader gives the same result however
// the bytes arrive, that a source that fails never gives success, that nesting beyond the limit
// is always refused, and, for documents nlohmann's own parser reads whole (or line by line),
// that the reader gives exactly their records, with the indices and statuses the rules give.

#include "cli/apply_document.h"
#include "cli/bank_access.h"
#include "fuzz/fuzz_support.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{

using tavrel::fuzz::Check;
using Json = nlohmann::json;

struct Result
{
    int nStatus = 0; // 0: read whole
    std::string strReason;
    std::vector<std::pair<int, Json>> records;
};

// Reads strText in blocks of nBlock bytes; with nFailAt set, the source fails (EIO) once it has
// given that many bytes.
Result Read(const std::string& strText, std::size_t nBlock, std::optional<std::size_t> nFailAt)
{
    Result result;
    std::size_t nAt = 0;
    const tavrel::cli::DocumentSource source = [&](char* pBuffer, std::size_t nSize) -> long {
        if (nFailAt && nAt >= *nFailAt)
        {
            errno = EIO;
            return -1;
        }
        std::size_t nGive = std::min({nSize, nBlock, strText.size() - nAt});
        if (nFailAt)
            nGive = std::min(nGive, *nFailAt - nAt);
        std::memcpy(pBuffer, strText.data() + nAt, nGive);
        nAt += nGive;
        return static_cast<long>(nGive);
    };
    try
    {
        tavrel::cli::ReadApplyDocument(
            source, "doc.json", [&](tavrel::cli::DocumentRecord& record) {
                Check(record.object.is_object(), "every record is an object");
                result.records.emplace_back(record.nIndex, std::move(record.object));
            });
    }
    catch (const tavrel::cli::CliError& error)
    {
        Check(error.nStatus >= 2 && error.nStatus <= 4, "a refusal has status 2, 3 or 4");
        Check(error.strPath == "doc.json", "a refusal names the document");
        Check(!error.strReason.empty(), "a refusal says why");
        result.nStatus = error.nStatus;
        result.strReason = error.strReason;
        result.records.clear();
    }
    return result;
}

// The deepest nesting of lists and objects, counted outside strings, without recursion.
int MaxDepth(const std::string& strText)
{
    int nDepth = 0;
    int nDeepest = 0;
    bool bInString = false;
    for (std::size_t i = 0; i < strText.size(); ++i)
    {
        const char c = strText[i];
        if (bInString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                bInString = false;
        }
        else if (c == '"')
            bInString = true;
        else if (c == '[' || c == '{')
            nDeepest = std::max(nDeepest, ++nDepth);
        else if (c == ']' || c == '}')
            --nDepth;
    }
    return nDeepest;
}

// The status WholeNumber must give for value (0: taken), by the rules written apart.
int ExpectedNumberStatus(const Json& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX) ? 0 : 4;
    if (value.is_number_integer())
    {
        const auto n = value.get<std::int64_t>();
        return n >= INT_MIN && n <= INT_MAX ? 0 : 4;
    }
    if (value.is_number_float())
    {
        const double d = value.get<double>();
        return std::floor(d) == d && (d < -2147483648.0 || d > 2147483647.0) ? 4 : 2;
    }
    return 2;
}

void CheckNumbers(const Json& object)
{
    for (const auto& item : object.items())
    {
        const int nExpected = ExpectedNumberStatus(item.value());
        try
        {
            const int nValue = tavrel::cli::WholeNumber(item.value(), item.key());
            Check(nExpected == 0, "WholeNumber takes only whole numbers within int");
            Check(Json(nValue) == item.value(), "WholeNumber gives the number as it is");
        }
        catch (const tavrel::cli::CliError& error)
        {
            Check(error.nStatus == nExpected, "WholeNumber refuses with the rule's status");
        }
    }
}

// The records of a document, or the status it is refused with, by the rules; nullopt when the
// rules do not tell (the document is not JSON as a whole, or a record passes the size limit).
std::optional<Result> Expected(const std::string& strText)
{
    // nlohmann's parser takes a zero byte for the end of its input, and reads the JSON before
    // it as the whole document; the reader goes on, and refuses the zero byte.
    if (strText.size() >= tavrel::cli::kMostRecordBytes ||
        MaxDepth(strText) > tavrel::cli::kMostDocumentDepth ||
        strText.find('\0') != std::string::npos)
        return std::nullopt; // the limits are checked by the caller
    const Json whole = Json::parse(strText, nullptr, false);
    if (whole.is_discarded())
        return std::nullopt;
    Result expected;
    const auto Refuse = [&](int nStatus) {
        expected.nStatus = nStatus;
        expected.records.clear();
        return expected;
    };
    const auto IndexOf = [&](const Json& object, int nPlace, std::optional<int>& nIndex) {
        if (!object.contains("index"))
            return nPlace >= 0 ? (nIndex = nPlace, 0) : 2;
        const Json& value = object.at("index");
        const int nStatus = ExpectedNumberStatus(value);
        if (nStatus == 0)
            nIndex = static_cast<int>(value.get<std::int64_t>());
        return nStatus;
    };
    if (whole.is_array())
    {
        for (std::size_t i = 0; i < whole.size(); ++i)
        {
            if (!whole[i].is_object())
                return Refuse(2);
            std::optional<int> nIndex;
            if (const int nStatus = IndexOf(whole[i], static_cast<int>(i), nIndex))
                return Refuse(nStatus);
            expected.records.emplace_back(*nIndex, whole[i]);
        }
        return expected;
    }
    if (!whole.is_object())
        return Refuse(2);
    std::optional<int> nIndex;
    if (const int nStatus = IndexOf(whole, -1, nIndex))
        return Refuse(nStatus);
    expected.records.emplace_back(*nIndex, whole);
    return expected;
}

// JSON Lines: every line that is not blank is an object with a whole "index"; nullopt otherwise.
std::optional<Result> ExpectedLines(const std::string& strText)
{
    if (strText.size() >= tavrel::cli::kMostRecordBytes ||
        MaxDepth(strText) > tavrel::cli::kMostDocumentDepth ||
        strText.find('\0') != std::string::npos)
        return std::nullopt;
    Result expected;
    std::size_t nAt = 0;
    while (nAt < strText.size())
    {
        std::size_t nEnd = strText.find('\n', nAt);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        const std::string strLine = strText.substr(nAt, nEnd - nAt);
        nAt = nEnd + 1;
        if (strLine.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const Json line = Json::parse(strLine, nullptr, false);
        if (line.is_discarded() || !line.is_object() || !line.contains("index") ||
            ExpectedNumberStatus(line.at("index")) != 0)
            return std::nullopt;
        expected.records.emplace_back(static_cast<int>(line.at("index").get<std::int64_t>()), line);
    }
    if (expected.records.empty())
        return std::nullopt;
    return expected;
}

bool SameRecords(const Result& a, const Result& b)
{
    if (a.records.size() != b.records.size())
        return false;
    for (std::size_t i = 0; i < a.records.size(); ++i)
        if (a.records[i].first != b.records[i].first || a.records[i].second != b.records[i].second)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize == 0)
        return 0;
    const unsigned uMode = pData[0];
    const std::string strText(reinterpret_cast<const char*>(pData + 1), nSize - 1);

    const Result whole = Read(strText, SIZE_MAX, std::nullopt);
    Check(whole.nStatus != 3, "a source that never fails is always read");
    const Result blocks = Read(strText, uMode == 0 ? 1 : uMode, std::nullopt);
    Check(blocks.nStatus == whole.nStatus && blocks.strReason == whole.strReason &&
              SameRecords(blocks, whole),
          "the result does not depend on how the bytes arrive");
    const Result failing = Read(strText, 7, strText.size() * uMode / 255);
    Check(failing.nStatus != 0, "a source that fails never gives success");
    Check(failing.nStatus == 3 ||
              (failing.nStatus == whole.nStatus && failing.strReason == whole.strReason),
          "a source that fails gives status 3, or the fault found before it failed");

    if (MaxDepth(strText) > tavrel::cli::kMostDocumentDepth)
        Check(whole.nStatus != 0, "a document nested beyond the limit is refused");
    for (const auto& record : whole.records)
        CheckNumbers(record.second);

    // nlohmann's parser skips a byte order mark at the start; so does the reader.
    if (const std::optional<Result> expected = Expected(strText))
    {
        Check(whole.nStatus == expected->nStatus, "the reader refuses as the rules say");
        Check(SameRecords(whole, *expected), "the reader gives the records the document holds");
    }
    else if (const std::optional<Result> lines = ExpectedLines(strText))
    {
        Check(whole.nStatus == 0, "JSON Lines of records are read");
        Check(SameRecords(whole, *lines), "JSON Lines give their records in order");
    }
    return 0;
}
