#pragma once
// The places the run works with, on the server and on the local disk, and the one
// way a folder and a file name are joined.

#include <cstddef>
#include <string>

namespace tolvane::update {

// Local places. The file system ignores letter case, so the spellings name the
// same folder.
inline constexpr const char* kProductFolder = "C:\\Ombrix\\Tessaline\\";
inline constexpr const char* kProductFolderBare = "c:\\Ombrix\\Tessaline";
inline constexpr const char* kLocalUpgradeList = "C:\\Ombrix\\Tessaline\\UpGradeList.Txt";
inline constexpr const char* kLaunchedClient = "c:\\Ombrix\\Tessaline\\Vossik.exe";
inline constexpr const char* kLaunchedClientName = "Vossik.exe";
inline constexpr const char* kInstalledClient = "c:\\Ombrix\\Tessaline\\Halvenor.exe";

// The next updater build, in the current directory; the copy mode swaps it in.
inline constexpr const char* kNextBuild = "Quendro.exe";
// The updater's own file, in the current directory.
inline constexpr const char* kUpdaterFile = "Tolvane.exe";

// On the server.
inline constexpr const char* kServerProductFolder = "/Tessaline";
inline constexpr const char* kServerUpgradeList = "UpGradeList.Txt";
// Below the server folder the run last entered: this folder, in it one folder per
// customer code (see CustomerFolderOf).
inline constexpr const char* kCustomerFolders = "CompanyCode";
inline constexpr const char* kStopFlagFile = "StopCheck.txt";
inline constexpr const char* kVersionFile = "vercheck.txt";

// The run's log, for support.
inline constexpr const char* kRunLog = "C:\\Ombrix\\Tessaline\\Tolvane.log";

// A download goes into a part file beside its target and replaces the target only
// once it is complete and verified. Its name is short ("~tv" and eight hex digits
// of the target's name, ".tmp"), so a target near the path limit still has room
// for it, and recognisable, so that one left by a killed run is removed the next
// time a download goes to that folder.
inline constexpr const char* kPartPrefix = "~tv";
inline constexpr const char* kPartMask = "~tv????????.tmp";
// A part file kept for a later run to go on from has a record beside it: the same
// name with this extension in place of ".tmp" (update/PartResume.h).
inline constexpr const char* kPartRecordExtension = ".rec";
inline constexpr const char* kPartRecordMask = "~tv????????.rec";
// A release's commit moves each target's old file aside to a backup beside it
// first ("~tv", the same eight hex digits, ".b" and two digits; update/ReleaseCommit.h).
inline constexpr const char* kBackupMask = "~tv????????.b??";
// What builds before the short names used, removed the same way.
inline constexpr const char* kOldPartMask = "*.tolvane-part";
// The longest path the system takes without long-path support.
inline constexpr std::size_t kMaxPath = 259;

// A folder text and a name joined with one backslash; only a folder that already
// ends in one (a drive root such as C:\) gets none added.
std::string JoinPath(const std::string& folder, const std::string& name);

// The customer folder below a server folder, the two joined as they are: a folder
// ending in "/" gives a double slash, which servers take for one.
std::string CustomerFolderOf(const std::string& serverFolder, const std::string& companyCode);

// The part file beside a target, where its download goes first; never a longer
// path than the target's own when the short name would pass the path limit.
std::string PartFileOf(const std::string& target);
// The folder part of a path, up to and including its last backslash (or empty).
std::string FolderOf(const std::string& path);

}  // namespace tolvane::update
