// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/record_words.h"

namespace tavrel::words
{

namespace
{

// Words a record's values for people. Drum maps and designations share one lookup, which counts
// list entries from 1 and falls back to the bare number for values outside the list. Sounds and
// track names first lose trailing blanks, while pairs and ranges are joined from plain numbers.
std::string ListWords(std::span<const char* const> list, int nValue, WordForm eForm,
                      std::string (*pShort)(int))
{
    const bool bListed = nValue >= 1 && nValue <= static_cast<int>(list.size());
    // pShort runs only for a listed value, so DesignationShort can derive its letter without a
    // range check: 4 gives 'A' + 3, "4 (D)".
    if (eForm == WordForm::kShort)
        return bListed ? pShort(nValue) : std::to_string(nValue);
    if (bListed)
        return list[static_cast<std::size_t>(nValue - 1)];
    return std::to_string(nValue) + " (not in the list)";
}

std::string MapShort(int nMap)
{
    return std::to_string(nMap);
}

std::string DesignationShort(int nDesignation)
{
    // The dialog names the designations 1 to 4 by the letters A to D.
    return std::to_string(nDesignation) + " (" + static_cast<char>('A' + nDesignation - 1) + ")";
}

// The result points into the caller's characters, so it must not outlive them; text of blanks
// alone becomes empty.
std::string_view WithoutTrailingBlanks(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string DrumMapWords(int nMap, WordForm eForm)
{
    return ListWords(kDrumMapWords, nMap, eForm, MapShort);
}

std::string DesignationWords(int nDesignation, WordForm eForm)
{
    return ListWords(kDesignationWords, nDesignation, eForm, DesignationShort);
}

std::string SoundWords(std::string_view textForm, std::string_view latin1Name)
{
    if (textForm.empty())
        return kNoSoundWords;
    const std::string_view name = WithoutTrailingBlanks(latin1Name);
    if (name.empty() || name == textForm)
        return std::string(textForm);
    // The size test keeps the index of the colon in range. With "A28", "A28:Santur" stays whole,
    // but "A28 Santur" becomes "A28:A28 Santur".
    if (name.size() > textForm.size() && name.substr(0, textForm.size()) == textForm &&
        name[textForm.size()] == ':')
        return std::string(name);
    return std::string(textForm) + ":" + std::string(name);
}

std::string PairValueWords(int nValue)
{
    return std::to_string(nValue);
}

std::string PairWords(int nC, int nD)
{
    return "C" + PairValueWords(nC) + " D" + PairValueWords(nD);
}

std::string TrackNameWords(std::string_view trackName)
{
    return std::string(WithoutTrailingBlanks(trackName));
}

std::string RangeWords(const tavrel::format::ValueRange& range)
{
    return std::to_string(range.nFirst) + " to " + std::to_string(range.nLast);
}

} // namespace tavrel::words
