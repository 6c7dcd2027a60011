#pragma once
// Folder and file helpers of the update run, on Windows paths in the ANSI code
// page. None keeps state between calls.

#include <cstdint>
#include <optional>
#include <string>

#include "fsutil/InOutError.h"
#include "platform/FileSystem.h"

namespace tolvane::fsutil {

// True when the path names an existing folder; a file or nothing gives false.
bool DirectoryExists(platform::FileSystem& fs, const std::string& path);

// Creates the missing folders along `path`: the prefix before every backslash at a
// 1-based position above 3. The name after the last backslash is never created.
// Raises InOutError with the system's code on the first folder it cannot create;
// the folders made before stay.
void MakeDirChain(platform::FileSystem& fs, const std::string& path);

// The size of the first entry that `path` (wildcards allowed) matches, low 32 bits
// read as signed; -1 when nothing matches. A folder entry gives 0.
std::int32_t GetFileSizeByName(platform::FileSystem& fs, const std::string& path);

// The whole length of the file `path` names, as its folder lists it (the file is
// not opened); nothing when there is no file (a folder does not count).
std::optional<std::int64_t> ListedFileLength(platform::FileSystem& fs, const std::string& path);

// The folder part of a mask, up to its last backslash or drive colon (empty for
// a bare name): where the names a search of it finds are.
std::string FolderOfMask(const std::string& mask);

// Deletes every file in one folder that `mask` matches. Folders, read-only files
// and files in use stay; nothing is reported.
void DeleteFilesByMask(platform::FileSystem& fs, const std::string& mask);

// True when a file (not a folder) is at the path with a last-write time that the
// MS-DOS stamp can hold; a file dated before 1980 counts as missing.
bool FileWithDosStampExists(platform::FileSystem& fs, const std::string& path);

// True when a file (not a folder) is at the path.
bool FileExists(platform::FileSystem& fs, const std::string& path);

// Deletes the file at the path when there is one (a folder is left alone).
// Reports nothing either way.
void DeleteIfExists(platform::FileSystem& fs, const std::string& path);

}  // namespace tolvane::fsutil
