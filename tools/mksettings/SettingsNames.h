#pragma once
// The names the updater reads from its settings, and the check that a settings
// file names only those: a misspelt name reads as empty at run time, silently.

#include <optional>
#include <string>

namespace tolvane::mksettings {

// Every name the program looks up in its settings (update/, and the values the
// hand-off passes on to the main client).
inline constexpr const char* kSettingNames[] = {
    "FtpIP",         "FtpUserName", "FtpPassWord",   "CompanyCode", "UpdateUrl",  "FtpAfterWeb",
    "ServerAddress", "ServerPort",  "AdminPassword", "CompanyName", "CompanyTel", "HomePage",
};

// One line naming what is wrong, or nothing: a Name=Value line whose name is none
// of kSettingNames (compared as the program compares names, without regard to
// letter case), or no Name=Value line at all. A name left out is fine: the
// program reads it as empty. Lines without "=" are skipped, as the program skips
// them. Never quotes a value.
std::optional<std::string> SettingsFileProblem(const std::string& text);

}  // namespace tolvane::mksettings
