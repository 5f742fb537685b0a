// SPDX-License-Identifier: GPL-3.0-or-later
#include "res/shell_resources.h"

#include "res/shell_resource_ids.h"

#include <QtGlobal>

namespace tavrel::res
{

// clang-format off
const MenuItemResource kMainMenu[] = {
    {kMenuPopup, QT_TRANSLATE_NOOP("Menu", "&File"), 0, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "New &Bank..."), ID_FILE_NEW_BANK, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Open...\tCtrl+O"), ID_FILE_OPEN, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "Save &As..."), ID_FILE_SAVE_AS, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "Re&vert to Opened"), ID_FILE_REVERT, false},
        {kMenuSeparator, nullptr, 0, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Print...\tCtrl+P"), ID_FILE_PRINT, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "Print Se&t List...\tCtrl+Shift+P"), ID_FILE_PRINT_LIST, false},
        {kMenuSeparator, nullptr, 0, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "New &Window\tCtrl+Shift+N"), ID_WINDOW_NEW, false},
        {kMenuSeparator, nullptr, 0, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "Recent File"), kRecentFileFirst, true},
        {kMenuSeparator, nullptr, 0, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "E&xit"), ID_APP_EXIT, false},
    {kMenuEnd, nullptr, 0, false},
    {kMenuPopup, QT_TRANSLATE_NOOP("Menu", "&Edit"), 0, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Undo\tCtrl+Z"), ID_EDIT_UNDO, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Redo\tCtrl+Y"), ID_EDIT_REDO, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&History...\tCtrl+H"), ID_EDIT_HISTORY, false},
        {kMenuSeparator, nullptr, 0, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Copy\tCtrl+C"), ID_EDIT_COPY, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Paste\tCtrl+V"), ID_EDIT_PASTE, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Insert Copy\tIns"), ID_EDIT_INSERT_COPY, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Delete\tDel"), ID_EDIT_DELETE_RECORDS, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "Add to Se&t List\tCtrl+Shift+L"), ID_EDIT_ADD_TO_SET_LIST, false},
        {kMenuSeparator, nullptr, 0, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "Select &All\tCtrl+A"), ID_EDIT_SELECT_ALL, false},
        {kMenuSeparator, nullptr, 0, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Find...\tCtrl+F"), ID_EDIT_FIND, false},
        {kMenuSeparator, nullptr, 0, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "Pr&operties...\tAlt+Return"), ID_EDIT_PROPERTIES, false},
    {kMenuEnd, nullptr, 0, false},
    {kMenuPopup, QT_TRANSLATE_NOOP("Menu", "&View"), 0, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Toolbar"), AFX_IDW_TOOLBAR, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Status Bar"), AFX_IDW_STATUS_BAR, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Arrangement Panel"), ID_VIEW_ARRANGEMENT_PANEL, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "Set &List...\tCtrl+L"), ID_VIEW_SET_LIST, false},
        {kMenuSeparator, nullptr, 0, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Next Page\tCtrl+PgDown"), ID_VIEW_NEXT_PAGE, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Previous Page\tCtrl+PgUp"), ID_VIEW_PREV_PAGE, false},
    {kMenuEnd, nullptr, 0, false},
    {kMenuPopup, QT_TRANSLATE_NOOP("Menu", "&Help"), 0, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&About Tavrel..."), ID_APP_ABOUT, false},
        {kMenuSeparator, nullptr, 0, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Index"), ID_HELP_FINDER, false},
        {kMenuItem, QT_TRANSLATE_NOOP("Menu", "&Context Help"), ID_CONTEXT_HELP, false},
    {kMenuEnd, nullptr, 0, false},
};

// Keys are bound here; the key shown after "\t" in a kMainMenu text is only a label, and several
// What's This texts name keys as well, so a changed key has to be changed in each of those places.
// A command may have several rows: undo answers to Ctrl+Z and Alt+Backspace, and properties to
// Alt+Return and Alt+Enter, which Qt treats as two different keys. A key sequence may stand in one
// row only, since Qt finds a sequence with two shortcuts ambiguous. Cut, close and the pane
// commands have keys here but no row in kMainMenu.
const AcceleratorResource kMainAccelerators[] = {
    {"Ctrl+N", ID_FILE_NEW},
    {"Ctrl+O", ID_FILE_OPEN},
    {"Ctrl+S", ID_FILE_SAVE},
    {"Ctrl+P", ID_FILE_PRINT},
    {"Ctrl+Shift+P", ID_FILE_PRINT_LIST},
    {"Ins", ID_EDIT_INSERT_COPY},
    {"Del", ID_EDIT_DELETE_RECORDS},
    {"Ctrl+Z", ID_EDIT_UNDO},
    {"Ctrl+X", ID_EDIT_CUT},
    {"Ctrl+C", ID_EDIT_COPY},
    {"Ctrl+V", ID_EDIT_PASTE},
    {"Ctrl+F", ID_EDIT_FIND},
    {"Alt+Backspace", ID_EDIT_UNDO},
    {"Shift+Del", ID_EDIT_CUT},
    {"Ctrl+Ins", ID_EDIT_COPY},
    {"Shift+Ins", ID_EDIT_PASTE},
    {"F6", ID_NEXT_PANE},
    {"Shift+F6", ID_PREV_PANE},
    {"Ctrl+Tab", ID_NEXT_PANE},
    {"Ctrl+Shift+Tab", ID_PREV_PANE},
    {"Ctrl+Y", ID_EDIT_REDO},
    {"Ctrl+H", ID_EDIT_HISTORY},
    {"Ctrl+Shift+Z", ID_EDIT_REDO},
    {"Ctrl+A", ID_EDIT_SELECT_ALL},
    {"Ctrl+Shift+N", ID_WINDOW_NEW},
    // The desktop's own keys for these (Qt's standard keys Quit, Close and SaveAs).
    {"Ctrl+Q", ID_APP_EXIT},
    {"Ctrl+W", ID_FILE_CLOSE},
    {"Ctrl+Shift+S", ID_FILE_SAVE_AS},
    {"Alt+Return", ID_EDIT_PROPERTIES},
    {"Alt+Enter", ID_EDIT_PROPERTIES},
    {"Ctrl+PgDown", ID_VIEW_NEXT_PAGE},
    {"Ctrl+PgUp", ID_VIEW_PREV_PAGE},
    {"Ctrl+L", ID_VIEW_SET_LIST},
    {"Ctrl+Shift+L", ID_EDIT_ADD_TO_SET_LIST},
};

// The main toolbar's contents from first to last, reached from outside through the pButtons of its
// row in kToolBars. The table has to stand before kToolBars, which takes its sizeof. A separator
// is a row like the others and counts towards nButtonCount, so three buttons and one separator
// make 4. The commands are ones kMainMenu also offers, so a button shares its What's This row with
// the menu item. The pictures are Qt resource paths, which the compiler does not check; a wrong
// one shows up only when the program runs.
static const ToolBarButtonResource kMainToolBarButtons[] = {
    {ID_FILE_OPEN, ":/tavrel/toolbar/open.svg"},
    {ID_FILE_SAVE_AS, ":/tavrel/toolbar/save_as.svg"},
    {ID_SEPARATOR, nullptr},
    {ID_APP_ABOUT, ":/tavrel/toolbar/about.svg"},
};

// The toolbar goes by the main window's resource id, 128, and not by AFX_IDW_TOOLBAR, which is the
// command that shows or hides it. Its buttons are 16 wide and 15 high. The button array becomes a
// bare pointer in the row, so its length has to be stored beside it; sizeof gives the right count
// only here, where the array itself is visible. Another toolbar needs a button array of its own
// and a row here, and FindToolBarResource then finds it with no further change.
const ToolBarResource kToolBars[] = {
    {kMainFrameResource, 16, 15, kMainToolBarButtons,
     static_cast<int>(sizeof kMainToolBarButtons / sizeof kMainToolBarButtons[0])},
};

// The version numbers are the project's (TAVREL_VERSION_*, set by the build).
const VersionResource kVersionInfo = {
    {TAVREL_VERSION_MAJOR, TAVREL_VERSION_MINOR, TAVREL_VERSION_PATCH, TAVREL_VERSION_TWEAK},
    "",
    "Tavrel MFC Application",
    TAVREL_VERSION_COMMAS,
    "Tavrel",
    "Copyright (C) 2026 the Tavrel developers",
    "Tavrel.EXE",
    "Tavrel Application",
    TAVREL_VERSION_COMMAS,
};
// One row for each command of kMainMenu, for a few commands that have only a key, and for the
// parts of the main window. A part and the command that toggles it are different rows:
// AFX_IDW_TOOLBAR explains the menu item, kWhatsThisToolBar the bar itself. Ids must not repeat,
// as a lookup stops at the first match; the order of the rows is otherwise free. QT_TRANSLATE_NOOP
// only marks a text for translation and leaves it as written, so a reworded text no longer matches
// its old translation. Pieces of a split text are joined as they stand and need their own space at
// the break.
const WhatsThisResource kWhatsThis[] = {
    {ID_FILE_NEW, QT_TRANSLATE_NOOP("WhatsThis", "<b>New</b> (Ctrl+N)<br>Starts an empty, untitled document.")},
    {ID_FILE_OPEN, QT_TRANSLATE_NOOP("WhatsThis", "<b>Open</b> (Ctrl+O)<br>Opens an arrangement bank (.arr file) and shows "
                   "the names of its arrangements.")},
    {ID_FILE_SAVE, QT_TRANSLATE_NOOP("WhatsThis", "<b>Save</b> (Ctrl+S)<br>Copies the open bank to the document's file name.")},
    {ID_FILE_SAVE_AS, QT_TRANSLATE_NOOP("WhatsThis", "<b>Save As</b><br>Copies the open bank, byte for byte, to a new file. "
                      "Later edits still go into the bank that was opened.")},
    {ID_FILE_PRINT, QT_TRANSLATE_NOOP("WhatsThis", "<b>Print</b> (Ctrl+P)<br>Prints the grid of names, a sheet for each page "
                    "of 64.")},
    {ID_WINDOW_NEW, QT_TRANSLATE_NOOP("WhatsThis", "<b>New Window</b> (Ctrl+Shift+N)<br>Starts another Tavrel, so that two "
                    "banks can be side by side. Copy in one window and paste in the other, or "
                    "drag arrangements from one to the other.")},
    {ID_EDIT_UNDO, QT_TRANSLATE_NOOP("WhatsThis", "<b>Undo</b> (Ctrl+Z)<br>Takes back the last change this window wrote into "
                   "the bank. Refused, writing nothing, when another program has changed those "
                   "arrangements since.")},
    {ID_EDIT_REDO, QT_TRANSLATE_NOOP("WhatsThis", "<b>Redo</b> (Ctrl+Y or Ctrl+Shift+Z)<br>Writes the change taken back last "
                   "again.")},
    {ID_EDIT_HISTORY, QT_TRANSLATE_NOOP("WhatsThis", "<b>History</b> (Ctrl+H)<br>Lists every change made to this bank, by this "
                      "window, earlier sessions and tavrel-cli. Choosing one undoes it and every "
                      "change after it, as new changes, so nothing is lost.")},
    {ID_FILE_REVERT, QT_TRANSLATE_NOOP("WhatsThis", "<b>Revert to Opened</b><br>Puts the bank back as it was when this window "
                     "opened it, as one change that can itself be undone.")},
    {ID_EDIT_COPY, QT_TRANSLATE_NOOP("WhatsThis", "<b>Copy</b> (Ctrl+C)<br>Puts the selected arrangements, or the red one, on "
                   "the clipboard: for Tavrel, and as their names and as JSON for other "
                   "programs.")},
    {ID_EDIT_PASTE, QT_TRANSLATE_NOOP("WhatsThis", "<b>Paste</b> (Ctrl+V)<br>Writes the arrangements on the clipboard over the "
                    "red one and those after it, all or nothing.")},
    {ID_EDIT_SELECT_ALL, QT_TRANSLATE_NOOP("WhatsThis", "<b>Select All</b> (Ctrl+A)<br>Selects every arrangement of the bank.")},
    {ID_EDIT_INSERT_COPY, QT_TRANSLATE_NOOP("WhatsThis", "<b>Insert Copy</b> (Ins)<br>Inserts a copy of the selected "
                          "arrangements after them; the arrangements after move along.")},
    {ID_EDIT_DELETE_RECORDS, QT_TRANSLATE_NOOP("WhatsThis", "<b>Delete</b> (Del)<br>Deletes the selected arrangements; the "
                             "arrangements after them move up.")},
    {ID_FILE_NEW_BANK, QT_TRANSLATE_NOOP("WhatsThis", "<b>New Bank</b><br>Makes a new bank with the open bank's header, each "
                       "arrangement a copy of its first with the name cleared, and opens it.")},
    {ID_FILE_PRINT_LIST, QT_TRANSLATE_NOOP("WhatsThis", "<b>Print Set List</b> (Ctrl+Shift+P)<br>Prints the number, name, "
                         "tempo and head sound of each arrangement in large type, with a "
                         "preview.")},
    {ID_VIEW_SET_LIST, QT_TRANSLATE_NOOP("WhatsThis", "<b>Set List</b> (Ctrl+L)<br>Shows the set list: arrangements added "
                       "from banks, in the order a new bank is to hold them. Move them with "
                       "Alt+Up and Alt+Down or by dragging, remove them with Del, and build the "
                       "bank with Ctrl+B.")},
    {ID_EDIT_ADD_TO_SET_LIST, QT_TRANSLATE_NOOP("WhatsThis", "<b>Add to Set List</b> (Ctrl+Shift+L)<br>Adds the selected "
                              "arrangements to the end of the set list. Arrangements can also "
                              "be dragged onto the set list from any Tavrel window.")},
    {kRecentFileFirst, QT_TRANSLATE_NOOP("WhatsThis", "<b>Recent files</b><br>Opens one of the banks opened last.")},
    {ID_APP_EXIT, QT_TRANSLATE_NOOP("WhatsThis", "<b>Exit</b><br>Closes Tavrel. Every confirmed edit is already in its file.")},
    {AFX_IDW_TOOLBAR, QT_TRANSLATE_NOOP("WhatsThis", "<b>Toolbar</b><br>Shows or hides the toolbar.")},
    {AFX_IDW_STATUS_BAR, QT_TRANSLATE_NOOP("WhatsThis", "<b>Status Bar</b><br>Shows or hides the status bar.")},
    {ID_VIEW_ARRANGEMENT_PANEL, QT_TRANSLATE_NOOP("WhatsThis", "<b>Arrangement Panel</b><br>Shows or hides the panel with the "
                                "current arrangement's sounds, tempo, drum settings and tracks. "
                                "When the window is too narrow for the grid and the panel side "
                                "by side, the panel moves below the grid.")},
    {ID_VIEW_NEXT_PAGE, QT_TRANSLATE_NOOP("WhatsThis", "<b>Next Page</b> (Ctrl+Page Down)<br>Shows the next 64 arrangements of "
                        "the bank. Page Down on the last row and the arrow keys turn the page "
                        "too.")},
    {ID_VIEW_PREV_PAGE, QT_TRANSLATE_NOOP("WhatsThis", "<b>Previous Page</b> (Ctrl+Page Up)<br>Shows the 64 arrangements before "
                        "the page shown.")},
    {ID_EDIT_PROPERTIES, QT_TRANSLATE_NOOP("WhatsThis", "<b>Properties</b> (Alt+Enter)<br>Opens the red arrangement's name and "
                         "drum settings, as a click on it does.")},
    {ID_EDIT_FIND, QT_TRANSLATE_NOOP("WhatsThis", "<b>Find</b> (Ctrl+F)<br>Fades every arrangement whose name, head sound and "
                   "track sounds do not contain the text typed. Enter moves to the next match, "
                   "Esc ends the search.")},
    {ID_APP_ABOUT, QT_TRANSLATE_NOOP("WhatsThis", "<b>About Tavrel</b><br>Shows the program's version and copyright.")},
    {ID_HELP_FINDER, QT_TRANSLATE_NOOP("WhatsThis", "<b>Index</b><br>Opens the help in your web browser.")},
    {ID_CONTEXT_HELP, QT_TRANSLATE_NOOP("WhatsThis", "<b>Context Help</b><br>Click a part of the window or a menu item "
                      "to learn what it does.")},
    {kWhatsThisView, QT_TRANSLATE_NOOP("WhatsThis", "<b>Arrangements</b><br>The names of the arrangements in the bank, eight "
                     "to a row. The one under the pointer is shown in red; click it, or press "
                     "Enter, to rename it or to change its drum settings. The arrow keys move "
                     "the red cell; Shift and Ctrl select several, shown in blue. Drag a cell "
                     "onto another to swap them, with Ctrl to copy it there, or move the red one "
                     "with Ctrl+Shift and an arrow key; right-click one, or press the Menu key, "
                     "for the Edit commands. A bank of more than 64 arrangements is shown a page "
                     "at a time: Page Down on the last row, Ctrl+Page Down, or a drag onto the "
                     "bottom edge turns the page. Confirmed changes are written into the file at "
                     "once.")},
    {kWhatsThisToolBar, QT_TRANSLATE_NOOP("WhatsThis", "<b>Toolbar</b><br>Open a bank, save a copy of it, or show the "
                        "About box. Drag the toolbar to any side of the window or let it "
                        "float.")},
    {kWhatsThisArrangementPanel, QT_TRANSLATE_NOOP("WhatsThis", "<b>Arrangement panel</b><br>The arrangement in red: its head "
                                 "sound, tempo, drum settings and tracks. Click a sound to choose "
                                 "another from a list you can search; change the tempo or a C or "
                                 "D value in place. Each change is written into the file at once "
                                 "and can be undone.")},
    {kWhatsThisStatusBar, QT_TRANSLATE_NOOP("WhatsThis", "<b>Status bar</b><br>Describes the menu item or button under the "
                          "pointer, and shows CAP, NUM and SCRL while Caps Lock, Num Lock or "
                          "Scroll Lock is on.")},
};
// clang-format on

const int kMainMenuSize = static_cast<int>(sizeof kMainMenu / sizeof kMainMenu[0]);
// The header declares the array without a bound, so other source files cannot take its sizeof and
// need this count. It is worked out from the array and follows when rows are added: 34 rows give
// 34. The table has no end marker, so a loop over it must stop at this number. The extern
// declaration in the header is what makes the constant visible to other files, as a const at
// namespace scope would otherwise be private to this one.
const int kMainAcceleratorsSize =
    static_cast<int>(sizeof kMainAccelerators / sizeof kMainAccelerators[0]);
// Counts toolbars, not buttons: one row gives 1, while the 4 entries of that toolbar are in its
// nButtonCount. FindToolBarResource uses it as the end of its search.
const int kToolBarsSize = static_cast<int>(sizeof kToolBars / sizeof kToolBars[0]);

// Counts rows, not string pieces: a text split over several lines is joined into one literal
// before the array is built, so the 35 ids give 35. FindWhatsThis stops here, and the value is a
// compile-time constant, so it is ready before any code runs.
const int kWhatsThisSize = static_cast<int>(sizeof kWhatsThis / sizeof kWhatsThis[0]);

// Searches kWhatsThis for the id and hands out the table's own text, which lives as long as the
// program and must not be freed or changed. The text is the untranslated source with its <b> and
// <br> tags; a translation has to be looked up separately under kWhatsThisContext. Menu commands
// and window parts share this one lookup, which works because their id values do not overlap.
const char* FindWhatsThis(int nId)
{
    // Goes through the rows from the top and compares ids exactly, with no ranges. ID_FILE_OPEN,
    // for example, fails on the first row, ID_FILE_NEW, and matches at i = 1. With this few rows
    // the table needs no sorting, so a new row can go wherever it reads best.
    for (int i = 0; i < kWhatsThisSize; ++i)
        if (kWhatsThis[i].nId == nId)
            return kWhatsThis[i].pszText;
    // An id without a row is an ordinary result that the caller has to test for. ID_EDIT_CUT gives
    // null, and so does 0xE111, the second recent file: only kRecentFileFirst, 0xE110, has a row,
    // so a caller wanting the text for a later entry must ask with that first id.
    return nullptr;
}

// Returns a pointer to the row inside kToolBars, not a copy, so it stays valid for the whole run
// and is not the caller's to free. The row leads on to the buttons through pButtons and
// nButtonCount, which have to be used together.
const ToolBarResource* FindToolBarResource(int nId)
{
    // kMainFrameResource, 128, matches at i = 0. If two rows had the same id, the later one could
    // never be reached.
    for (int i = 0; i < kToolBarsSize; ++i)
        if (kToolBars[i].nId == nId)
            return &kToolBars[i];
    // Other ids end here, including kDocumentIconResource, 129, which names an icon, and
    // AFX_IDW_TOOLBAR, 0xE800, which is a command. The caller must test for null before reading
    // the buttons.
    return nullptr;
}

} // namespace tavrel::res
