#pragma once
// The file system on a POSIX host, standing in for Win32: native tests, the benches
// and fuzz targets run the updater on it, and the publisher tool's `plan` runs a
// list against a scratch copy of an installation on it. Windows paths are mapped
// onto a root folder of the caller's choosing (platform/posix/RootedPathMap.h), and
// the answers follow Win32's: error codes (platform/posix/WindowsErrorCodes.h),
// attribute bits, "." and ".." in searches, DOS wildcards (platform/DosWildcard.h),
// stamps in the local time zone over every year the format holds.
//
// A file whose owner-write bit is clear counts as read-only, and a folder whose
// owner-write bit is clear refuses new and removed entries; both are enforced here
// as well, so that tests behave the same when they run as root.
//
// The installer's descriptor (platform/InstallerAccess.h) is a mode here: folders
// are made 0755, a folder is open to others while its others' write bit is set
// (closed by clearing the group's and others' write bits), and a file is the
// installer's while this user or root owns it and others may not write it.

#include <cstdint>
#include <string>

#include "platform/FileSystem.h"
#include "platform/posix/RootedPathMap.h"

namespace tolvane::platform {

class PosixFileSystem : public FileSystem {
 public:
  // Creates the root folder, the current directory's drive folder and the current
  // directory itself when they are missing. `currentDirectory` is a full Windows
  // path with a drive letter; std::invalid_argument otherwise.
  explicit PosixFileSystem(const std::string& rootFolder,
                           const std::string& currentDirectory = "C:\\");

  // Changes the current Windows directory (relative paths are taken against the
  // old one). Throws IoFailure with the Windows code when it is not a folder.
  void SetCurrentDirectory(const std::string& winPath);

  // The host path that a Windows path names, letter case resolved against what
  // exists; the path as written where nothing exists. Empty for a path that
  // names nothing on Windows (empty, bad characters, "\\srv" alone).
  std::string HostPath(const std::string& winPath) const;

  // Sets or clears the read-only attribute (the owner-write bit) of a file or
  // folder. False when there is nothing at the path.
  bool SetReadOnly(const std::string& winPath, bool readOnly);

  const std::string& RootFolder() const { return paths_.RootFolder(); }

  std::optional<std::uint32_t> Attributes(const std::string& path) override;
  std::uint32_t CreateFolder(const std::string& path) override;
  SecuredFolder SecureFolder(const std::string& path) override;
  bool OnlyInstallerMayWrite(const std::string& path) override;
  void FindEach(const std::string& pattern,
                const std::function<bool(const FindEntry&)>& visit) override;
  bool DeleteFile(const std::string& path) override;
  std::uint32_t CopyFile(const std::string& from, const std::string& to,
                         bool failIfExists) override;
  std::uint32_t ReplaceFile(const std::string& from, const std::string& to) override;
  std::string CurrentDirectory() override;
  std::optional<std::uint32_t> LocalDosStamp(const std::string& path) override;
  bool SetLocalDosStamp(const std::string& path, std::uint32_t dosStamp) override;
  std::int64_t LengthOpenedForReadWrite(const std::string& path) override;
  std::optional<std::string> ReadWholeFile(const std::string& path) override;
  bool ReadBlocks(const std::string& path,
                  const std::function<bool(const char* data, std::size_t size)>& visit) override;
  std::optional<std::string> FullLongPath(const std::string& path) override;
  std::unique_ptr<WritableFile> CreateOrTruncate(const std::string& path) override;
  std::unique_ptr<WritableFile> OpenForAppend(const std::string& path) override;
  bool AppendToFile(const std::string& path, const std::string& bytes) override;
  std::optional<std::uint64_t> FreeSpace(const std::string& folder) override;

 private:
  RootedPathMap paths_;
};

}  // namespace tolvane::platform
