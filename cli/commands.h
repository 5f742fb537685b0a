#pragma once

#include <optional>
#include <string>
#include <vector>

// The subcommands of tavrel-cli. Each gives the exit status of its run and prints its messages
// as "tavrel-cli: PATH: reason" on standard error.
namespace tavrel::cli
{

int RunInfo(const std::vector<std::string>& files, bool bJson);
int RunList(const std::vector<std::string>& banks, bool bJson);
int RunFind(const std::string& strPrefix, const std::vector<std::string>& banks, bool bIgnoreCase,
            bool bJson);

int RunShow(const std::string& strBank, int nIndex, bool bJson, const std::string& strDefFile);
int RunUses(const std::string& strRef, const std::vector<std::string>& banks, bool bJson);
int RunDiff(const std::string& strBank1, const std::string& strBank2, bool bJson);
int RunExportCsv(const std::string& strBank);
int RunExportJson(const std::string& strBank, const std::string& strDefFile);

int RunRename(const std::string& strBank, int nIndex, const std::string& strName);

struct SetRequest
{
    std::optional<int> tempo;
    // "VAR=MAP" as given.
    std::vector<std::string> drumMaps;
    std::optional<int> kick;
    std::optional<int> snare;
};
int RunSet(const std::string& strBank, int nIndex, const SetRequest& request);

// Record nFrom of strFromBank (strBank when empty) overwrites record nTo of strBank.
int RunCopy(const std::string& strBank, int nFrom, int nTo, const std::string& strFromBank);
int RunSwap(const std::string& strBank, int nA, int nB);

} // namespace tavrel::cli
