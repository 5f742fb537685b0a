// SPDX-License-Identifier: GPL-3.0-or-later
// image: banks inside the FAT disk images of floppy emulators (new, list, put, get, rm).
#include "cli/bank_access.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/subcommand.h"
#include "image/disk_image.h"
#include "words/text_escape.h"

#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::cli
{

namespace
{

using namespace tavrel::image;

// Turns an error of the image library into the command's own form, prints it through Outcome and
// gives back the exit status, so a command can fail in a single return statement.
int Failed(const std::string& strPath, const ImageError& error)
{
    Outcome outcome;
    outcome.Report(CliError{ImageStatus(error), strPath, error.strWhy});
    return outcome.Status();
}

int RunImageNew(const std::string& strOut, const std::string& strSize)
{
    int nKiB = 0;
    // Only these spellings are accepted, with no general number parsing. The size is settled
    // before NewImage is called, so a wrong one leaves the disk untouched.
    if (strSize == "720K" || strSize == "720k" || strSize == "720")
        nKiB = 720;
    else if (strSize == "1440K" || strSize == "1440k" || strSize == "1440")
        nKiB = 1440;
    else
        return UsageError("--size must be 720K or 1440K, not " + strSize);
    ImageError error;
    if (!NewImage(strOut, nKiB, error))
        return Failed(strOut, error);
    std::cout << "made " << PathToDisplay(strOut) << ": an empty " << nKiB << "K FAT image\n";
    return kStatusSuccess;
}

// Reads the whole directory before printing anything, so a failure leaves no half-finished list on
// standard output.
int RunImageList(const std::string& strImage, bool bJson)
{
    std::vector<ImageEntry> entries;
    ImageError error;
    if (!ListImage(strImage, entries, error))
        return Failed(strImage, error);
    if (bJson)
    {
        Json list = Json::array();
        for (const ImageEntry& entry : entries)
        {
            // Every entry has the same keys; those that do not apply are null instead of missing.
            // A folder has no size, and only a bank has a layout and a count. bFolder is tested
            // first, so it decides the kind.
            Json item{{"name", entry.strName},
                      {"short_name", entry.strShort},
                      {"kind", entry.bFolder ? "folder"
                               : entry.bBank ? "bank"
                                             : "file"},
                      {"size", entry.bFolder ? Json(nullptr) : Json(entry.nSize)},
                      {"layout", entry.bBank ? Json(entry.nLayout) : Json(nullptr)},
                      {"count", entry.bBank ? Json(entry.nCount) : Json(nullptr)}};
            list.push_back(item);
        }
        PrintJson(Json{{"image", strImage}, {"files", list}});
        return kStatusSuccess;
    }
    std::cout << PathToDisplay(strImage) << ": " << entries.size()
              << (entries.size() == 1 ? " file\n" : " files\n");
    for (const ImageEntry& entry : entries)
    {
        std::cout << "  " << PathToDisplay(entry.strName);
        // The short name is shown only where it differs from the long one, to keep the usual line
        // short.
        if (entry.strName != entry.strShort)
            std::cout << " (" << entry.strShort << ")";
        if (entry.bFolder)
            std::cout << ": folder\n";
        else if (entry.bBank)
            std::cout << ": bank, layout " << entry.nLayout << ", " << entry.nCount << " records, "
                      << entry.nSize << " bytes\n";
        else
            std::cout << ": other file, " << entry.nSize << " bytes\n";
    }
    return kStatusSuccess;
}

// The name a bank gets in the image: the one given or the bank file's own, upper case and
// 8.3, or shortened with --fit (said on standard output).
bool NameInImage(const std::string& strBank, const std::string& strGiven, bool bFit,
                 std::string& strName)
{
    std::string strWanted = strGiven;
    // Without a given name the part after the last slash is used: sets/WALTZ.BNK becomes
    // WALTZ.BNK, and a path without a slash is taken whole.
    if (strWanted.empty())
    {
        const std::size_t nSlash = strBank.find_last_of('/');
        strWanted = nSlash == std::string::npos ? strBank : strBank.substr(nSlash + 1);
    }
    std::string strWhy;
    // On success the check has already put the name to use into strName; on failure strWhy holds
    // the reason, which goes into the message below.
    if (CheckShortName(strWanted, strName, strWhy))
        return true;
    if (!bFit)
    {
        // The error is reported here, so the caller must only return the matching status and not
        // report it again.
        Outcome outcome;
        outcome.Report(CliError{kStatusOutOfRange, strBank,
                                strWhy + "; give a name that fits, or --fit to shorten it"});
        return false;
    }
    // Whether the shortened name is already taken in the image is not looked at here; PutBank
    // receives it together with bReplace. The line is printed before the put, so it appears even
    // when the put then fails.
    strName = FitShortName(strWanted);
    std::cout << PathToDisplay(strWanted) << " shortened to " << strName << '\n';
    return true;
}

int RunImagePut(const std::string& strImage, const std::string& strBank,
                const std::string& strGiven, bool bFit, bool bReplace)
{
    std::string strName;
    // Must stay the same status as the one NameInImage reports, since the bool carries only
    // success or failure.
    if (!NameInImage(strBank, strGiven, bFit, strName))
        return kStatusOutOfRange;
    ImageError error;
    if (!PutBank(strImage, strBank, strName, bReplace, error))
        return Failed(strImage, error);
    std::cout << "put " << PathToDisplay(strBank) << " into " << PathToDisplay(strImage) << " as "
              << strName << '\n';
    return kStatusSuccess;
}

int RunImageGet(const std::string& strImage, const std::string& strName, const std::string& strOut,
                bool bForce)
{
    struct stat info = {};
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone, and is not written through without --force. With --force the test is skipped
    // altogether.
    if (!bForce && ::lstat(strOut.c_str(), &info) == 0)
    {
        Outcome outcome;
        outcome.Report(CliError{kStatusWriteFailed, strOut,
                                "exists already; nothing was written (--force replaces it)"});
        return outcome.Status();
    }
    ImageError error;
    if (!GetBank(strImage, strName, strOut, error))
        return Failed(strImage, error);
    std::cout << "got " << PathToDisplay(JoinImagePath(strImage, strName)) << " as "
              << PathToDisplay(strOut) << '\n';
    return kStatusSuccess;
}

int RunImageRemove(const std::string& strImage, const std::string& strName)
{
    ImageError error;
    if (!RemoveBank(strImage, strName, error))
        return Failed(strImage, error);
    std::cout << "removed " << PathToDisplay(strName) << " from " << PathToDisplay(strImage)
              << '\n';
    return kStatusSuccess;
}

} // namespace

// Registers the image command with its five subcommands and returns it paired with the function
// that does the work. That function runs after parsing, when the parsed flags tell which
// subcommand was chosen.
Subcommand AddImageCommand(CLI::App& app)
{
    // One set of fields for all the subcommands, which works because only one of them is parsed in
    // a run. The image path goes into strImage for each of them, even for new, where the option is
    // called OUT; strOut is used by get alone.
    struct Options
    {
        std::string strImage;
        std::string strSize = "1440K";
        std::string strBank;
        std::string strName;
        std::string strOut;
        bool bJson = false;
        bool bFit = false;
        bool bReplace = false;
        bool bForce = false;
    };
    // Shared ownership, because the parser fills the fields and the returned function reads them
    // after this function has ended.
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pImage = app.add_subcommand(
        "image", "Work with the FAT disk images of floppy emulators: make one, list it, put "
                 "banks in, get them out, remove them (IMAGE::NAME reaches a bank inside an "
                 "image wherever a bank is taken)");
    // Exactly one subcommand is demanded, and the last return of the function below relies on it:
    // when the other four were not parsed, it must be rm.
    pImage->require_subcommand(1);

    CLI::App* pNew = pImage->add_subcommand("new", "Make an empty FAT image");
    pNew->add_option("OUT", pOptions->strImage, "The image to make (must not exist)")
        ->type_name("FILE")
        ->required();
    // Taken as plain text without a check here; RunImageNew refuses other sizes with a usage
    // error.
    pNew->add_option("--size", pOptions->strSize, "720K or 1440K (the default)")->type_name("SIZE");

    CLI::App* pList = pImage->add_subcommand(
        "list", "List the files of an image: each bank with its layout and record count");
    AddJson(*pList, pOptions->bJson);
    pList->add_option("IMAGE", pOptions->strImage, "The disk image")->type_name("FILE")->required();

    CLI::App* pPut = pImage->add_subcommand(
        "put", "Put a bank into an image, under an 8.3 upper-case name (its own by default)");
    pPut->add_option("IMAGE", pOptions->strImage, "The disk image")->type_name("FILE")->required();
    pPut->add_option("BANK", pOptions->strBank, "The bank file to put in")
        ->type_name("FILE")
        ->required();
    // Not required: left out, strName stays empty, which NameInImage takes as a request for the
    // bank file's own name.
    pPut->add_option("NAME", pOptions->strName, "Its name in the image (8.3)")->type_name("NAME");
    pPut->add_flag("--fit", pOptions->bFit, "Shorten a name that is not 8.3 (said on output)");
    pPut->add_flag("--replace", pOptions->bReplace, "Replace a file of that name in the image");

    CLI::App* pGet = pImage->add_subcommand("get", "Copy a bank out of an image");
    pGet->add_option("IMAGE", pOptions->strImage, "The disk image")->type_name("FILE")->required();
    pGet->add_option("NAME", pOptions->strName, "The bank's name in the image")
        ->type_name("NAME")
        ->required();
    pGet->add_option("OUT", pOptions->strOut, "The bank file to write")
        ->type_name("FILE")
        ->required();
    pGet->add_flag("--force", pOptions->bForce, "Replace OUT when it exists");

    CLI::App* pRemove = pImage->add_subcommand("rm", "Remove a file from an image");
    pRemove->add_option("IMAGE", pOptions->strImage, "The disk image")
        ->type_name("FILE")
        ->required();
    pRemove->add_option("NAME", pOptions->strName, "The file's name in the image")
        ->type_name("NAME")
        ->required();

    // The captured subcommand pointers are owned by the parser, so app must still exist when this
    // runs.
    return {pImage, [pOptions, pNew, pList, pPut, pGet, pRemove] {
                const Options& options = *pOptions;
                if (pNew->parsed())
                    return RunImageNew(options.strImage, options.strSize);
                if (pList->parsed())
                    return RunImageList(options.strImage, options.bJson);
                if (pPut->parsed())
                    return RunImagePut(options.strImage, options.strBank, options.strName,
                                       options.bFit, options.bReplace);
                if (pGet->parsed())
                    return RunImageGet(options.strImage, options.strName, options.strOut,
                                       options.bForce);
                return RunImageRemove(options.strImage, options.strName);
            }};
}

} // namespace tavrel::cli
