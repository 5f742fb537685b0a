// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>

// Dialog templates: every control of a dialog with its id, text, position and size in dialog
// units, in tab order. A dialog unit is a quarter of the dialog font's average character width
// horizontally and an eighth of its character height vertically.
namespace tavrel::res
{

// The translation context of the templates' texts (captions, controls and list entries).
inline constexpr char kDialogContext[] = "DialogTemplates";

// Ids shared by all templates.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdStatic = -1;

// Template 100, the About box.
constexpr int kAboutDialog = 100;

// Template 130, "Arrangement properties".
constexpr int kArrangementDialog = 130;
constexpr int kNameEdit = 1000;
constexpr int kDrumParametersButton = 1006;

// Template 131, "Drum settings".
constexpr int kDrumSettingsDialog = 131;
constexpr int kDrumMapList1 = 1001; // variations 2 to 4 follow: 1002, 1003, 1004
constexpr int kKickDesignationList = 1005;
constexpr int kSnareDesignationList = 1006;

enum class ControlKind
{
    PushButton,
    StaticText,
    Edit,
    DropDownList,
    // A picture: the text is the picture's resource path; shown at icon size (32 by 32).
    Icon,
};

// Style bits of a control.
constexpr unsigned kDefaultButton = 1u << 0;
constexpr unsigned kTabStop = 1u << 1;
constexpr unsigned kBorder = 1u << 2;
constexpr unsigned kAutoHScroll = 1u << 3;
constexpr unsigned kVScroll = 1u << 4;
// A static text shown as it stands: "&" is drawn and marks no mnemonic.
constexpr unsigned kNoPrefix = 1u << 5;
// The control starts a group of controls (the arrow keys move within a group).
constexpr unsigned kGroup = 1u << 6;

struct DialogControl
{
    ControlKind eKind;
    int nId;
    const char* pszText;
    // Position and size in dialog units. For a drop-down list the height is that of the opened
    // list.
    int x, y, cx, cy;
    unsigned uStyle;
    // The entries a drop-down list starts with, in order; empty for other controls.
    std::span<const char* const> items;
};

struct DialogTemplate
{
    int nId;
    const char* pszCaption;
    // Size of the client area in dialog units.
    int cx, cy;
    std::span<const DialogControl> controls;
};

// The template with id nId, or null when there is none.
const DialogTemplate* FindDialogTemplate(int nId);

} // namespace tavrel::res
