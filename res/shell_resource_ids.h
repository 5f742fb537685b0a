// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Resource and command ids of the application shell. The values are those the program's
// resources have always used, so that string ids, command ids and toolbar entries line up.

// Menu, accelerator table, toolbar and application icon of the main window.
constexpr int kMainFrameResource = 128;
// The icon of arrangement banks.
constexpr int kDocumentIconResource = 129;

constexpr int ID_SEPARATOR = 0;

constexpr int kAppTitleString = 0xE000;
constexpr int kIdleMessageString = 0xE001;

constexpr int ID_FILE_NEW = 0xE100;
constexpr int ID_FILE_OPEN = 0xE101;
constexpr int ID_FILE_CLOSE = 0xE102;
constexpr int ID_FILE_SAVE = 0xE103;
constexpr int ID_FILE_SAVE_AS = 0xE104;
constexpr int ID_FILE_PRINT = 0xE107;
constexpr int ID_FILE_PRINT_DIRECT = 0xE108;
// The sixteen recent-file entries.
constexpr int kRecentFileFirst = 0xE110;
constexpr int kRecentFileLast = 0xE11F;

constexpr int ID_EDIT_COPY = 0xE122;
constexpr int ID_EDIT_CUT = 0xE123;
constexpr int ID_EDIT_PASTE = 0xE125;
constexpr int ID_EDIT_SELECT_ALL = 0xE12A;
constexpr int ID_EDIT_UNDO = 0xE12B;
constexpr int ID_EDIT_REDO = 0xE12C;
constexpr int ID_EDIT_FIND = 0xE124;
// Starts another Tavrel with a window of its own.
constexpr int ID_WINDOW_NEW = 0xE130;

constexpr int ID_APP_ABOUT = 0xE140;
constexpr int ID_APP_EXIT = 0xE141;
constexpr int ID_HELP_INDEX = 0xE142;
constexpr int ID_HELP_FINDER = 0xE143;
constexpr int ID_HELP_USING = 0xE144;
constexpr int ID_CONTEXT_HELP = 0xE145;
constexpr int ID_HELP = 0xE146;

constexpr int ID_NEXT_PANE = 0xE150;
constexpr int ID_PREV_PANE = 0xE151;

constexpr int ID_INDICATOR_CAPS = 0xE701;
constexpr int ID_INDICATOR_NUM = 0xE702;
constexpr int ID_INDICATOR_SCRL = 0xE703;

constexpr int AFX_IDW_TOOLBAR = 0xE800;
constexpr int AFX_IDW_STATUS_BAR = 0xE801;

// Commands of the program's own, outside the framework's ranges.
constexpr int ID_VIEW_ARRANGEMENT_PANEL = 0x8001;
// The grid's pages and the current arrangement's properties.
constexpr int ID_EDIT_PROPERTIES = 0x8010;
constexpr int ID_VIEW_NEXT_PAGE = 0x8011;
constexpr int ID_VIEW_PREV_PAGE = 0x8012;
// The shared history: Edit > History... and File > Revert to Opened.
constexpr int ID_EDIT_HISTORY = 0x8013;
constexpr int ID_FILE_REVERT = 0x8014;
// Banks made and reshaped: a new bank, the set list on paper, Insert Copy and Delete.
constexpr int ID_FILE_NEW_BANK = 0x8020;
constexpr int ID_FILE_PRINT_LIST = 0x8021;
constexpr int ID_EDIT_INSERT_COPY = 0x8022;
constexpr int ID_EDIT_DELETE_RECORDS = 0x8023;
// The Set List window and the grid's selection added to it.
constexpr int ID_VIEW_SET_LIST = 0x8024;
constexpr int ID_EDIT_ADD_TO_SET_LIST = 0x8025;
