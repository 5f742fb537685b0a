// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Built-in sound name tables and the buffers of the name lookup (CSoundRef::GetSoundName).

// Banks A and B: 128 entries "A11:Piano" to "B88:Gunshot" (entry k is bank k / 64, number
// k mod 64), each the text form, a colon and the name; a null entry ends the table.
extern const char* const g_soundNamesAB[];
// Bank C ("C11:MIDI Piano" to "C88:Metal Clav "), then drum kits "Dr1:GM Kit" to
// "Dr6:Perc Kit": 70 entries and a null entry.
extern const char* const g_soundNamesCDr[];

constexpr int kSoundNameBufferSize = 256;
// The text GetSoundName returns when no table entry fits: the text form, or a name from the
// definition file. Shared by every reference; overwritten by the next call.
extern char g_soundNameBuffer[kSoundNameBufferSize];
// Every line a CInstrumentDefFile reads lands here (at most 255 characters and a NUL), and so
// does the name LookupName returns. Shared by every reader.
extern char g_defLineBuffer[kSoundNameBufferSize];

// Section keywords of an instrument definition file, in file order. The lookup searches only
// for the last, "NAME".
constexpr int kDefFileKeywordCount = 8;
extern const char* const g_defFileKeywords[kDefFileKeywordCount];

// The definition file names of the keyboard models, one per model family. Nothing opens them by
// itself: a reference reads the file whose path it carries.
constexpr int kDefFileNameCount = 4;
extern const char* const g_defFileNames[kDefFileNameCount];
