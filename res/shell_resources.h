// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's resources as data: menu 128, accelerator table 128, toolbar 128, the
// What's This texts and the version information. The About box (template 100) is with the
// other dialog templates in res/dialog_templates. The application shell builds its widgets
// from these tables.

namespace tavrel::res
{

// One row of a menu: a popup opens a submenu that runs to its matching kMenuEnd.
enum MenuItemKind
{
    kMenuPopup,
    kMenuItem,
    kMenuSeparator,
    kMenuEnd,
};

// The translation contexts of the menu's and the What's This texts.
inline constexpr char kMenuContext[] = "Menu";
inline constexpr char kWhatsThisContext[] = "WhatsThis";

struct MenuItemResource
{
    MenuItemKind nKind;
    const char* pszText; // null for separators and ends; "\t" separates the shown key
    int nCommand;        // 0 for popups, separators and ends
    bool bGrayed;
};

extern const MenuItemResource kMainMenu[];
extern const int kMainMenuSize;

// One key of the accelerator table. pszKeys is a key sequence in Qt's portable text form.
struct AcceleratorResource
{
    const char* pszKeys;
    int nCommand;
};

extern const AcceleratorResource kMainAccelerators[];
extern const int kMainAcceleratorsSize;

// A toolbar button (pszImage is the picture's resource path) or, with command ID_SEPARATOR and
// no picture, a separator.
struct ToolBarButtonResource
{
    int nCommand;
    const char* pszImage;
};

struct ToolBarResource
{
    int nId;
    int nButtonWidth;
    int nButtonHeight;
    const ToolBarButtonResource* pButtons;
    int nButtonCount;
};

// The toolbars the program has; FindToolBarResource looks one up.
extern const ToolBarResource kToolBars[];
extern const int kToolBarsSize;
// The toolbar with id nId, or null when there is none.
const ToolBarResource* FindToolBarResource(int nId);

// Version information (resource 1).
struct VersionResource
{
    int anFileVersion[4];
    const char* pszCompanyName;
    const char* pszFileDescription;
    const char* pszFileVersion;
    const char* pszInternalName;
    const char* pszLegalCopyright;
    const char* pszOriginalFilename;
    const char* pszProductName;
    const char* pszProductVersion;
};

extern const VersionResource kVersionInfo;

// What's This texts of the commands and of the main window's parts (kWhatsThisView and the
// others below), shown in context-help mode.
struct WhatsThisResource
{
    int nId;
    const char* pszText;
};

inline constexpr int kWhatsThisView = 0xE900;
inline constexpr int kWhatsThisToolBar = 0xE901;
inline constexpr int kWhatsThisStatusBar = 0xE902;
inline constexpr int kWhatsThisArrangementPanel = 0xE903;

extern const WhatsThisResource kWhatsThis[];
extern const int kWhatsThisSize;
// The What's This text of nId, or null.
const char* FindWhatsThis(int nId);

// Resource paths of the pictures.
inline constexpr char kApplicationIcon[] = ":/tavrel/icons/tavrel.svg";
inline constexpr char kDocumentIcon[] = ":/tavrel/icons/application-x-korg-arrangement.svg";

} // namespace tavrel::res
