#pragma once
// Windows paths mapped onto a root folder on a POSIX host, for the stand-in file
// system (platform/posix/PosixFileSystem.h). A path's names are taken as Win32
// takes them:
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
// else the entry whose 8.3 short name it is (see ShortNameOf), else the name as
// written (for something that is about to be created).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::platform {

struct MappedPath {
  std::uint32_t invalid = 0;       // a Windows code when the path cannot name anything
  std::string host;                // host path; ends with "/" when the path ended with "\"
  std::string parent;              // host path of the containing folder; empty for a root
  std::vector<std::string> parts;  // Windows names below the drive, "." and ".." applied
  bool unc = false;
  bool trailingSeparator = false;  // names a folder only; a file there is a bad name
  char drive = 'c';
};

class RootedPathMap {
 public:
  // `currentDirectory` is a full Windows path with a drive letter;
  // std::invalid_argument otherwise. Creates nothing.
  RootedPathMap(const std::string& rootFolder, const std::string& currentDirectory);

  MappedPath Map(const std::string& winPath) const;

  // Makes a mapped folder on a drive the current directory.
  void SetCurrentDirectory(const MappedPath& folder);

  // The current directory as a full Windows path, without a trailing backslash
  // except for a drive root ("C:\").
  std::string CurrentDirectory() const;

  // The full Windows path of a mapped path, each existing name as stored on the
  // host (so letter case and short names resolved), the rest as written; a
  // trailing backslash kept. As GetFullPathNameA and GetLongPathNameA give it.
  std::string FullLongPath(const MappedPath& mapped) const;

  // The absolute host path of the root.
  const std::string& RootFolder() const { return root_; }

 private:
  std::string root_;
  char drive_ = 'c';                       // the current directory's drive, lower case
  std::vector<std::string> currentParts_;  // the current directory's names below the drive
};

// Every entry name of a host folder except "." and "..", in the order the host
// gives them; false when the folder cannot be read.
bool ListHostFolder(const std::string& host, std::vector<std::string>& names);

// The name among a folder's `names` whose 8.3 short name is `wanted` (in any
// letter case), as Windows makes short names for long names that do not fit 8.3:
// blanks and all dots but the last dropped, the stem cut to six characters and
// "~N" added, the extension cut to three, upper case ("Tessaline" is "TESSAL~1",
// "Release Notes.html" "RELEAS~1.HTM"). N counts the names that share stem and
// extension; the stand-in counts them in the order of `names`, where Windows
// counts them in the order they were made. Nothing when no name has that short
// name.
std::optional<std::string> LongNameOfShortName(const std::vector<std::string>& names,
                                               const std::string& wanted);

}  // namespace tolvane::platform
