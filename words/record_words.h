// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/bank_format.h"

#include <span>
#include <string>
#include <string_view>

// The words a person reads for a record's values, the same in every program: the editor's
// panel, tooltips and Find, and tavrel-cli's text output and messages. The texts are Latin-1,
// as the record's names are; each program converts them for its screen (tavrel-cli escapes the
// control characters, the editor makes a QString of them). The JSON and CSV output carry values,
// not these words.
namespace tavrel::words
{

// Where a value is worded: in full (the panel, `show`), or on one line beside other values (a
// change message such as "kick 1 (A) -> 3 (C)").
enum class WordForm
{
    kLong,
    kShort,
};

// Marks a text that the editor shows translated, in the named context of its translations; the
// text itself here (tavrel-cli prints it as it is).
#define TAVREL_TRANSLATABLE(context, text) text

// The drum maps 1 to 8 and the designations 1 to 4 (A to D) as the drum settings dialog lists
// them, spacing included.
inline constexpr const char* kDrumMapWords[] = {
    TAVREL_TRANSLATABLE("DialogTemplates", "Map 1 (percussion)"),
    TAVREL_TRANSLATABLE("DialogTemplates", "Map 2 (no snare)"),
    TAVREL_TRANSLATABLE("DialogTemplates", "Map 3 (sidestick and hi-hat)"),
    TAVREL_TRANSLATABLE("DialogTemplates", "Map 4 (sidestick and ride)"),
    TAVREL_TRANSLATABLE("DialogTemplates", "Map 5 (no changes)"),
    TAVREL_TRANSLATABLE("DialogTemplates", "Map 6 (snare and ride)"),
    TAVREL_TRANSLATABLE("DialogTemplates", "Map 7 (open hi-hat)"),
    TAVREL_TRANSLATABLE("DialogTemplates", "Map 8 (crash)"),
};
inline constexpr const char* kDesignationWords[] = {
    TAVREL_TRANSLATABLE("DialogTemplates", "A (no changes)"),
    TAVREL_TRANSLATABLE("DialogTemplates", "B (1->2, 2->3 ,3->4, 4->1)"),
    TAVREL_TRANSLATABLE("DialogTemplates", "C (1->3, 2->4, 3->1, 4->2)"),
    TAVREL_TRANSLATABLE("DialogTemplates", "D (1->4, 2->1, 3->2, 4->3)"),
};
static_assert(std::size(kDrumMapWords) == tavrel::format::kDrumMapCount);
static_assert(std::size(kDesignationWords) == tavrel::format::kDesignationCount);

// A drum map: long "Map 3 (sidestick and hi-hat)", short "3"; a stored value outside the list
// is "9 (not in the list)" in full and "9" on one line.
std::string DrumMapWords(int nMap, WordForm eForm);
// A kick or snare designation: long "D (1->4, 2->1, 3->2, 4->3)", short "4 (D)"; outside the
// list as DrumMapWords words it.
std::string DesignationWords(int nDesignation, WordForm eForm);

// The text of a reference that is not set.
inline constexpr char kNoSoundWords[] = "(none)";

// A sound for people, from its text form ("A28", "C11"; empty when the reference is unset) and
// the name the model gives (Latin-1, may be empty): the table entry as it stands ("A28:Santur"),
// the text form and a name from elsewhere joined by a colon ("C11:My Piano"), or the text form
// alone; blanks at the end of the name are dropped. kNoSoundWords when unset.
std::string SoundWords(std::string_view textForm, std::string_view latin1Name);

// One value of a pair code, 0 to 10 as a number ("10"; a nibble read beyond it likewise).
std::string PairValueWords(int nValue);
// Both values of a pair code on one line: "C3 D10".
std::string PairWords(int nC, int nD);

// A track's name as the keyboard shows it, without the blanks the model pads it with ("SUB").
std::string TrackNameWords(std::string_view trackName);

// A range for a message: "30 to 240".
std::string RangeWords(const tavrel::format::ValueRange& range);

} // namespace tavrel::words
