#pragma once
// A stand-in for a client's installation that the interpreter may change freely:
// a rooted portable file system holding, for every folder the list touches, the
// same files with the same sizes (as sparse files), stamps and read-only bits as
// the installation it copies. Removed with its folder at the end.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ReleaseSignature.h"
#include "platform/posix/PosixFileSystem.h"

namespace tolvane::publish {

class ScratchInstallation {
 public:
  ScratchInstallation();
  ~ScratchInstallation();
  ScratchInstallation(const ScratchInstallation&) = delete;
  ScratchInstallation& operator=(const ScratchInstallation&) = delete;

  // Copies the named local folders (each "C:\...\"-terminated, without their
  // subfolders' content) from `driveC`, a host folder standing for C:\.
  void CopyFolders(const std::string& driveC, const std::vector<std::string>& localFolders);

  // Makes the installation a listing describes. Each line: a local folder ending
  // in "\"; or a local path, size and stamp ("yyyy-mm-dd hh:mm:ss", the clients'
  // wall-clock time) separated by tabs; or a manifest line of gen. The stamps are
  // set in the time zone in force (TZ). PublishError naming a line it cannot read.
  void FromListing(const std::string& text, const std::string& fileName);

  platform::PosixFileSystem& fs() { return *fs_; }

  // Every file and folder in it, as Windows paths ("C:\a\", "C:\a\b.txt").
  std::vector<std::string> Entries() const;

  // The SHA-256 the installation's file at `winPath` holds: a manifest line's, or
  // the copied installation's file hashed now. Nothing for a listing line without
  // one, or a file that was not there.
  std::optional<platform::Sha256Digest> InstalledDigest(const std::string& winPath) const;

 private:
  void MakeFile(const std::string& winPath, std::int64_t size, std::uint32_t dosStamp);

  std::string root_;
  std::unique_ptr<platform::PosixFileSystem> fs_;
  // By upper-cased Windows path: the file copied from, or the digest listed.
  std::map<std::string, std::string> copiedFrom_;
  std::map<std::string, platform::Sha256Digest> listedDigests_;
};

}  // namespace tolvane::publish
