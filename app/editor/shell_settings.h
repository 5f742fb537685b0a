// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

// Every key of the per-user profile and its default, in one place. The profile is QSettings
// under the organisation and application names below (on this desktop an INI file in the
// user's configuration folder).
namespace shell_settings
{
inline constexpr char kOrganization[] = "Local AppWizard-Generated Applications";
inline constexpr char kApplication[] = "Tavrel";

// The recent-file list: up to kRecentFileCount paths, newest first, as "File1" to "File16" in
// the group below; missing keys mean a shorter list (the default is an empty list).
inline constexpr int kRecentFileCount = 16;
inline constexpr char kRecentFileGroup[] = "Recent File List";
// "File1" for nIndex 0, up to "File16".
QString RecentFileKey(int nIndex);

// The main window's geometry and bar layout as QMainWindow saves them; empty by default,
// which leaves the window at its default size and the toolbar docked at the top.
inline constexpr char kWindowGeometry[] = "Settings/WindowGeometry";
inline constexpr char kWindowState[] = "Settings/WindowState";

// The instrument definition file that names the sounds of the arrangement panel, as a path;
// empty by default: the built-in names only. A path that no longer names a regular file holding
// definitions is refused when the panel reads it, and removed.
inline constexpr char kDefinitionFile[] = "Settings/InstrumentDefinitionFile";

// The history of changes shared with tavrel-cli: kept unless Settings/History is false (or
// TAVREL_HISTORY=off), its steps older than Settings/HistoryDays days removed (0 keeps all),
// and its oldest steps removed while it holds more than Settings/HistoryMaxMB megabytes (0: no
// limit; the newest step is always kept).
inline constexpr char kHistoryEnabled[] = "Settings/History";
inline constexpr char kHistoryDays[] = "Settings/HistoryDays";
inline constexpr long long kDefaultHistoryDays = 365;

// The Library window: its table's columns (widths, order, sort) as QHeaderView saves them, and
// its filter's name text, sound text and "Head only"; none by default. Where the window is
// docked, and whether it is shown, is part of kWindowState.
inline constexpr char kLibraryColumns[] = "Library/Columns";
inline constexpr char kLibraryFilter[] = "Library/Filter";
inline constexpr char kLibrarySound[] = "Library/Sound";
inline constexpr char kLibraryHeadOnly[] = "Library/HeadOnly";
inline constexpr char kHistoryMaxMB[] = "Settings/HistoryMaxMB";
inline constexpr long long kDefaultHistoryMaxMB = 512;
} // namespace shell_settings

// The profile for one run of the program: read when it is made (which writes nothing and takes
// no lock), changed in memory, and written to disk by Save at most once, only when a value
// was changed. Other QSettings objects of the process see the changes at once. Needs the
// application's organisation and application names set first.
class ShellProfile
{
public:
    ShellProfile();
    // Saves.
    ~ShellProfile();
    ShellProfile(const ShellProfile&) = delete;
    ShellProfile& operator=(const ShellProfile&) = delete;

    // The settings, for reading and for changes that Save is to write.
    QSettings& Settings();
    // Sets pszKey to value unless it holds that value already, so that setting what is there
    // writes nothing.
    void SetValue(const char* pszKey, const QVariant& value);
    // Writes the changes, if there are any, in one write of the file; nothing otherwise.
    void Save();

private:
    std::unique_ptr<QSettings> m_pSettings;
};
