#pragma once
// The file system on a POSIX host, for native tests: Windows paths are mapped onto
// a root folder of the caller's choosing, and the answers follow Win32's (error
// codes, attribute bits, "." and ".." in searches, ignored letter case).
//
//   "C:\a\b"   -> <root>/c/a/b   (the drive letter becomes a lower-case folder)
//   "\a"       -> the current directory's drive, then a
//   "a\b", "." -> against the current Windows directory
//   "C:a"      -> against the current directory when it is on drive C, else C:\a
//   "\\srv\share\x" -> <root>/unc/srv/share/x; "\\srv" alone names nothing
//   "x\"      -> a folder only; opening a file by such a name is a bad name (123)
//
// Each component is looked up without regard to ASCII letter case: the name as
// written when it exists, else the first entry that matches it in another case,
// else the name as written (for something that is about to be created).
//
// A file whose owner-write bit is clear counts as read-only, and a folder whose
// owner-write bit is clear refuses new and removed entries; both are enforced here
// as well, so that tests behave the same when they run as root.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace tolvane::platform {

class PosixFileSystem : public FileSystem {
 public:
  // Creates the root folder, the current directory's drive folder and the current
  // directory itself when they are missing. `currentDirectory` is a full Windows
  // path with a drive letter; std::invalid_argument otherwise.
  explicit PosixFileSystem(std::string rootFolder, std::string currentDirectory = "C:\\");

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

  const std::string& RootFolder() const { return root_; }

  std::optional<std::uint32_t> Attributes(const std::string& path) override;
  std::uint32_t CreateFolder(const std::string& path) override;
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
  std::unique_ptr<WritableFile> CreateOrTruncate(const std::string& path) override;
  bool AppendToFile(const std::string& path, const std::string& bytes) override;

  // Windows' file-name wildcard match ("*", "?", with the DOS rules for dots:
  // "*.*" and "name.*" also match names without a dot, "*." only those), letter
  // case ignored. Exposed for tests.
  static bool WildcardMatch(const std::string& pattern, const std::string& name);

 private:
  struct Resolved;
  Resolved Resolve(const std::string& winPath) const;

  std::string root_;
  char drive_ = 'c';                       // the current directory's drive, lower case
  std::vector<std::string> currentParts_;  // the current directory's names below the drive
};

}  // namespace tolvane::platform
