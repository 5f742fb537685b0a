// info, list and find: what a file is, and the names a bank holds.

#include "cli/bank_access.h"
#include "cli/commands.h"
#include "cli/latin1.h"
#include "cli/output.h"
#include "cli/record_values.h"
#include "model/korg_file_set.h"

#include <nlohmann/json.hpp>

#include <iomanip>
#include <iostream>

namespace tavrel::cli
{

namespace
{

using namespace tavrel::korg_header;


std::string ModelCodeText(unsigned char cCode)
{
    return std::string(1, static_cast<char>(cCode));
}

bool IsPrintableAscii(unsigned char cByte)
{
    return cByte >= 0x20 && cByte < 0x7F;
}

bool StartsWith(const std::string& strName, const std::string& strPrefix, bool bIgnoreCase)
{
    if (strPrefix.size() > strName.size())
        return false;
    for (std::size_t i = 0; i < strPrefix.size(); ++i)
    {
        auto cName = static_cast<unsigned char>(strName[i]);
        auto cPrefix = static_cast<unsigned char>(strPrefix[i]);
        if (bIgnoreCase)
        {
            cName = FoldLatin1(cName);
            cPrefix = FoldLatin1(cPrefix);
        }
        if (cName != cPrefix)
            return false;
    }
    return true;
}

} // namespace

int RunInfo(const std::vector<std::string>& files, bool bJson)
{
    Outcome outcome;
    Json list = Json::array();
    for (const std::string& strPath : files)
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
            entry["model_code"] = facts.bKorgHeader && IsPrintableAscii(cModel) ? Json(ModelCodeText(cModel))
                                                                                : Json(nullptr);
            entry["layout"] = facts.bKorgHeader && facts.nLayout != 0 ? Json(facts.nLayout) : Json(nullptr);
            entry["file_type"] = facts.bKorgHeader ? Json(nType) : Json(nullptr);
            entry["sub_type"] = facts.bKorgHeader ? Json(nSubType) : Json(nullptr);
            entry["bank"] = bankJson;
            list.push_back(entry);

            if (bJson)
                continue;
            std::cout << strPath << ": ";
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

int RunList(const std::vector<std::string>& banks, bool bJson)
{
    Outcome outcome;
    Json list = Json::array();
    bool bFirst = true;
    for (const std::string& strPath : banks)
    {
        Json entry;
        Json records = Json::array();
        try
        {
            Bank bank(strPath, BankAccess::kRead);
            entry["file"] = strPath;
            entry["layout"] = bank.Layout();
            entry["count"] = bank.Count();
            if (!bJson)
            {
                std::cout << (bFirst ? "" : "\n") << strPath << ": layout " << bank.Layout() << ", "
                          << bank.Count() << " records\n";
                bFirst = false;
            }
            for (int i = 0; i < bank.RecordCount(); ++i)
            {
                const std::string strName = ReadRecordName(bank.Load(i));
                records.push_back(Json{{"index", i}, {"name", Latin1ToUtf8(strName)}});
                if (!bJson)
                    std::cout << std::setw(4) << i << "  " << Latin1ToDisplay(strName) << '\n';
            }
        }
        catch (const CliError& error)
        {
            outcome.Report(error);
        }
        // A bank that ends early still lists the records it holds.
        if (!entry.is_null())
        {
            entry["records"] = records;
            list.push_back(entry);
        }
    }
    if (bJson)
        PrintJson(list);
    return outcome.Status();
}

int RunFind(const std::string& strPrefix, const std::vector<std::string>& banks, bool bIgnoreCase,
            bool bJson)
{
    Outcome outcome;
    std::string strLatin1;
    std::string strError;
    if (!Utf8ToLatin1(strPrefix, strLatin1, strError))
    {
        outcome.Report(CliError{kStatusUsage, {}, "prefix \"" + strPrefix + "\": " + strError});
        return outcome.Status();
    }

    Json list = Json::array();
    bool bFound = false;
    for (const std::string& strPath : banks)
    {
        try
        {
            Bank bank(strPath, BankAccess::kRead);
            for (int i = 0; i < bank.RecordCount(); ++i)
            {
                const std::string strName = ReadRecordName(bank.Load(i));
                if (!StartsWith(strName, strLatin1, bIgnoreCase))
                    continue;
                bFound = true;
                if (bJson)
                    list.push_back(Json{{"file", strPath}, {"index", i}, {"name", Latin1ToUtf8(strName)}});
                else
                    std::cout << strPath << ':' << i << ':' << Latin1ToDisplay(strName) << '\n';
            }
        }
        catch (const CliError& error)
        {
            outcome.Report(error);
        }
    }
    if (bJson)
        PrintJson(list);
    if (!bFound)
        outcome.Raise(kStatusNoMatch);
    return outcome.Status();
}

} // namespace tavrel::cli
