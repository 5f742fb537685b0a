#pragma once

#include <QString>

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
// empty by default: the built-in names only.
inline constexpr char kDefinitionFile[] = "Settings/InstrumentDefinitionFile";
} // namespace shell_settings
