// SPDX-License-Identifier: GPL-3.0-or-later
#include "res/dialog_templates.h"

#include "res/shell_resources.h"
#include "words/record_words.h"

#include <QtGlobal>

namespace tavrel::res
{

namespace
{

// The drum settings' lists are the record's words for the values: entry k stands for k + 1.
constexpr std::span<const char* const> kDrumMaps = tavrel::words::kDrumMapWords;
constexpr std::span<const char* const> kDesignations = tavrel::words::kDesignationWords;

// Shared by all six drop-down lists of the drum settings.
constexpr unsigned kListStyle = kVScroll | kTabStop;

// The four numbers of a control read as left, top, width and height: OK starts at 273 and is 50
// wide, so it ends at 323, inside the dialog's 330. QT_TRANSLATE_NOOP only marks a text for the
// translation tools and leaves it as it is, so the code that shows it has to translate it in the
// context "DialogTemplates".
constexpr DialogControl kArrangementControls[] = {
    {ControlKind::PushButton,
     kIdOk,
     QT_TRANSLATE_NOOP("DialogTemplates", "OK"),
     273,
     7,
     50,
     14,
     kDefaultButton | kTabStop,
     {}},
    {ControlKind::PushButton,
     kIdCancel,
     QT_TRANSLATE_NOOP("DialogTemplates", "Cancel"),
     273,
     24,
     50,
     14,
     kTabStop,
     {}},
    {ControlKind::StaticText,
     kIdStatic,
     QT_TRANSLATE_NOOP("DialogTemplates", "&Name:"),
     25,
     17,
     27,
     14,
     0,
     {}},
    {ControlKind::Edit, kNameEdit, "", 62, 17, 142, 16, kBorder | kTabStop | kAutoHScroll, {}},
    {ControlKind::PushButton,
     kDrumParametersButton,
     QT_TRANSLATE_NOOP("DialogTemplates", "&Drum Parameters"),
     25,
     54,
     79,
     30,
     kTabStop,
     {}},
};

// The four drum map lists take consecutive ids from kDrumMapList1 on, so the three ids after it
// must stay free for them. Their rows are 16 apart (42, 58, 74, 90), while each list is 83 high:
// the first would reach 125, across the rows below, so this height cannot be that of the closed
// box. The array order is not the screen order everywhere: the Snare label comes before the Kick
// label but sits below it, at 123 against 107.
constexpr DialogControl kDrumSettingsControls[] = {
    {ControlKind::PushButton,
     kIdOk,
     QT_TRANSLATE_NOOP("DialogTemplates", "OK"),
     229,
     7,
     50,
     14,
     kDefaultButton | kTabStop,
     {}},
    {ControlKind::PushButton,
     kIdCancel,
     QT_TRANSLATE_NOOP("DialogTemplates", "Cancel"),
     229,
     24,
     50,
     14,
     kTabStop,
     {}},
    {ControlKind::StaticText,
     kIdStatic,
     QT_TRANSLATE_NOOP("DialogTemplates", "Drumvariation VAR1:"),
     40,
     42,
     70,
     14,
     0,
     {}},
    {ControlKind::StaticText,
     kIdStatic,
     QT_TRANSLATE_NOOP("DialogTemplates", "Drumvariation VAR2:"),
     40,
     58,
     70,
     14,
     0,
     {}},
    {ControlKind::StaticText,
     kIdStatic,
     QT_TRANSLATE_NOOP("DialogTemplates", "Drumvariation VAR3:"),
     40,
     74,
     70,
     14,
     0,
     {}},
    {ControlKind::StaticText,
     kIdStatic,
     QT_TRANSLATE_NOOP("DialogTemplates", "Drumvariation VAR4:"),
     40,
     90,
     70,
     14,
     0,
     {}},
    {ControlKind::DropDownList, kDrumMapList1, "", 122, 42, 123, 83, kListStyle, kDrumMaps},
    {ControlKind::DropDownList, kDrumMapList1 + 1, "", 122, 58, 123, 83, kListStyle, kDrumMaps},
    {ControlKind::DropDownList, kDrumMapList1 + 2, "", 122, 74, 123, 83, kListStyle, kDrumMaps},
    {ControlKind::DropDownList, kDrumMapList1 + 3, "", 122, 90, 123, 83, kListStyle, kDrumMaps},
    {ControlKind::StaticText,
     kIdStatic,
     QT_TRANSLATE_NOOP("DialogTemplates", "Snare Designation:"),
     40,
     123,
     70,
     14,
     0,
     {}},
    {ControlKind::StaticText,
     kIdStatic,
     QT_TRANSLATE_NOOP("DialogTemplates", "Kick Designation:"),
     40,
     107,
     70,
     14,
     0,
     {}},
    {ControlKind::DropDownList, kKickDesignationList, "", 122, 105, 123, 83, kListStyle,
     kDesignations},
    {ControlKind::DropDownList, kSnareDesignationList, "", 122, 121, 123, 83, kListStyle,
     kDesignations},
};

// The version line is joined from two string literals at compile time, so TAVREL_VERSION_SHORT
// must be a literal too. It carries no translation mark, unlike the other texts here. The icon
// entry holds its resource in the place where other controls have their text.
constexpr DialogControl kAboutControls[] = {
    {ControlKind::Icon, kIdStatic, kApplicationIcon, 11, 17, 20, 20, 0, {}},
    {ControlKind::StaticText,
     kIdStatic,
     "Tavrel Version " TAVREL_VERSION_SHORT,
     40,
     10,
     119,
     8,
     kNoPrefix | kGroup,
     {}},
    {ControlKind::StaticText,
     kIdStatic,
     QT_TRANSLATE_NOOP("DialogTemplates", "Copyright (C) 2026 the Tavrel developers"),
     40,
     25,
     139,
     8,
     kGroup,
     {}},
    {ControlKind::PushButton,
     kIdOk,
     QT_TRANSLATE_NOOP("DialogTemplates", "OK"),
     178,
     7,
     32,
     14,
     kDefaultButton | kTabStop | kGroup,
     {}},
};

// Each entry refers to its control array above instead of holding a copy; the arrays have static
// storage, so these references stay valid. A new dialog needs an entry here, with an id of its
// own, before FindDialogTemplate can find it.
constexpr DialogTemplate kTemplates[] = {
    {kAboutDialog, QT_TRANSLATE_NOOP("DialogTemplates", "About Tavrel"), 217, 55, kAboutControls},
    {kArrangementDialog, QT_TRANSLATE_NOOP("DialogTemplates", "Arrangement properties"), 330, 182,
     kArrangementControls},
    {kDrumSettingsDialog, QT_TRANSLATE_NOOP("DialogTemplates", "Drum settings"), 286, 150,
     kDrumSettingsControls},
};

} // namespace

// Gives a pointer into the constant table, valid for the whole run and not to be freed, or null
// for an unknown id.
const DialogTemplate* FindDialogTemplate(int nId)
{
    // The loop variable must be a reference: with a copy, the address returned below would be that
    // of a local that is gone after the return.
    for (const DialogTemplate& dialog : kTemplates)
    {
        if (dialog.nId == nId)
            return &dialog;
    }
    return nullptr;
}

} // namespace tavrel::res
