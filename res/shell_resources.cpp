#include "res/shell_resources.h"

#include "res/shell_resource_ids.h"

// clang-format off
const MenuItemResource kMainMenu[] = {
    {kMenuPopup, "&File", 0, false},
        {kMenuItem, "&Open...\tCtrl+O", ID_FILE_OPEN, false},
        {kMenuItem, "Save &As...", ID_FILE_SAVE_AS, false},
        {kMenuSeparator, nullptr, 0, false},
        {kMenuItem, "Recent File", ID_FILE_MRU_FILE1, true},
        {kMenuSeparator, nullptr, 0, false},
        {kMenuItem, "E&xit", ID_APP_EXIT, false},
    {kMenuEnd, nullptr, 0, false},
    {kMenuPopup, "&View", 0, false},
        {kMenuItem, "&Toolbar", AFX_IDW_TOOLBAR, false},
        {kMenuItem, "&Status Bar", AFX_IDW_STATUS_BAR, false},
    {kMenuEnd, nullptr, 0, false},
    {kMenuPopup, "&Help", 0, false},
        {kMenuItem, "&About Tavrel...", ID_APP_ABOUT, false},
        {kMenuSeparator, nullptr, 0, false},
        {kMenuItem, "&Index", ID_HELP_FINDER, false},
        {kMenuItem, "&Context Help", ID_CONTEXT_HELP, false},
    {kMenuEnd, nullptr, 0, false},
};

const AcceleratorResource kMainAccelerators[] = {
    {"Ctrl+N", ID_FILE_NEW},
    {"Ctrl+O", ID_FILE_OPEN},
    {"Ctrl+S", ID_FILE_SAVE},
    {"Ctrl+P", ID_FILE_PRINT},
    {"Ctrl+Z", ID_EDIT_UNDO},
    {"Ctrl+X", ID_EDIT_CUT},
    {"Ctrl+C", ID_EDIT_COPY},
    {"Ctrl+V", ID_EDIT_PASTE},
    {"Alt+Backspace", ID_EDIT_UNDO},
    {"Shift+Del", ID_EDIT_CUT},
    {"Ctrl+Ins", ID_EDIT_COPY},
    {"Shift+Ins", ID_EDIT_PASTE},
    {"F6", ID_NEXT_PANE},
    {"Shift+F6", ID_PREV_PANE},
};

static const ToolBarButtonResource kMainToolBarButtons[] = {
    {ID_FILE_OPEN, ":/tavrel/toolbar/open.svg"},
    {ID_FILE_SAVE_AS, ":/tavrel/toolbar/save_as.svg"},
    {ID_SEPARATOR, nullptr},
    {ID_APP_ABOUT, ":/tavrel/toolbar/about.svg"},
};

const ToolBarResource kToolBars[] = {
    {IDR_MAINFRAME, 16, 15, kMainToolBarButtons,
     static_cast<int>(sizeof kMainToolBarButtons / sizeof kMainToolBarButtons[0])},
};

static const DialogControlResource kAboutControls[] = {
    {kControlIcon, -1, kApplicationIcon, 11, 17, 20, 20, false},
    {kControlStatic, -1, "Tavrel Version 1.0", 40, 10, 119, 8, true},
    {kControlStatic, -1, "Copyright (C) 2026 the Tavrel developers", 40, 25, 139, 8, false},
    {kControlDefPushButton, 1, "OK", 178, 7, 32, 14, false},
};

const DialogResource kAboutDialog = {
    IDD_ABOUTBOX, "About Tavrel", 217, 55, "MS Sans Serif", 8, kAboutControls,
    static_cast<int>(sizeof kAboutControls / sizeof kAboutControls[0])};

const VersionResource kVersionInfo = {
    {1, 0, 0, 1},
    "",
    "Tavrel MFC Application",
    "1, 0, 0, 1",
    "Tavrel",
    "Copyright (C) 2026 the Tavrel developers",
    "Tavrel.EXE",
    "Tavrel Application",
    "1, 0, 0, 1",
};
// clang-format on

const int kMainMenuSize = static_cast<int>(sizeof kMainMenu / sizeof kMainMenu[0]);
const int kMainAcceleratorsSize =
    static_cast<int>(sizeof kMainAccelerators / sizeof kMainAccelerators[0]);
const int kToolBarsSize = static_cast<int>(sizeof kToolBars / sizeof kToolBars[0]);

const ToolBarResource* FindToolBarResource(int nId)
{
    for (int i = 0; i < kToolBarsSize; ++i)
        if (kToolBars[i].nId == nId)
            return &kToolBars[i];
    return nullptr;
}
