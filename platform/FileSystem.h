#pragma once
// The file system as the updater sees it: Windows paths in the ANSI code page,
// Windows error codes. The product uses the Win32 implementation; native tests use
// the POSIX one, which maps Windows paths onto a root folder of the test's choosing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvane::platform {

// Windows error codes the callers look at.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorLockViolation = 33;
inline constexpr std::uint32_t kErrorHandleDiskFull = 39;
inline constexpr std::uint32_t kErrorDiskFull = 112;

// Another program holds the file (open without the sharing asked for, locked, or
// a running image): it may be free again in a moment.
inline bool IsFileInUse(std::uint32_t code) {
  return code == kErrorSharingViolation || code == kErrorAccessDenied ||
         code == kErrorLockViolation;
}
// The volume has no room for what was written.
inline bool IsDiskFull(std::uint32_t code) {
  return code == kErrorDiskFull || code == kErrorHandleDiskFull;
}
inline constexpr std::uint32_t kErrorAlreadyExists = 183;

// File attribute bits, as Windows reports them.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrDirectory = 0x10;

struct FindEntry {
  std::string name;        // the entry's name alone, no folder part
  std::uint64_t size = 0;  // full 64-bit size (0 for folders)
  std::uint32_t attributes = 0;
};

// A file opened for writing a download into. Write throws IoFailure on failure.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual void Write(const char* data, std::size_t size) = 0;
  // Puts everything written so far on the disk itself (FlushFileBuffers), so that
  // a file renamed into place after it holds these bytes even across a power cut.
  // Throws IoFailure on failure.
  virtual void Flush() = 0;
  virtual void Close() = 0;  // hands the bytes to the system; further writes are errors
};

// Raised by the file system when an operation that must succeed fails.
class IoFailure : public std::exception {
 public:
  explicit IoFailure(std::uint32_t code) : code_(code) {}
  std::uint32_t code() const noexcept { return code_; }
  const char* what() const noexcept override { return "file system operation failed"; }

 private:
  std::uint32_t code_;
};

// What FileSystem::SecureFolder found and did.
struct SecuredFolder {
  bool tightened = false;  // others could change the folder; now only the installer can
  // Why the folder's access list could not be read or changed (0: it could); the
  // folder then stays as it was.
  std::uint32_t error = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // GetFileAttributesA: the attribute bits, or nothing when the query fails.
  virtual std::optional<std::uint32_t> Attributes(const std::string& path) = 0;

  // CreateDirectoryA with the installer's descriptor (platform/InstallerAccess.h:
  // this user, SYSTEM and Administrators full control, everyone else read and
  // execute): 0 on success, else the error code. No folder is made when that
  // descriptor cannot be built.
  virtual std::uint32_t CreateFolder(const std::string& path) = 0;

  // Gives an existing folder the installer's descriptor when its access list lets
  // anyone else change it (a folder an older build made with default security);
  // one that refuses them already (under Program Files, or made by this build) stays
  // as it is. The new list is passed on to what the folder holds.
  virtual SecuredFolder SecureFolder(const std::string& path) = 0;

  // True when only the installer can have written the file at `path`: its owner is
  // this user, SYSTEM, Administrators or TrustedInstaller, and nobody else may
  // change it. False when that cannot be told.
  virtual bool OnlyInstallerMayWrite(const std::string& path) = 0;

  // FindFirstFileA/FindNextFileA over one folder, every kind of entry ("." and ".."
  // included where the system reports them), in the order the system reports them.
  // `visit` returns false to stop early. The search is closed on every way out.
  virtual void FindEach(const std::string& pattern,
                        const std::function<bool(const FindEntry&)>& visit) = 0;

  // DeleteFileA: true when the file was deleted.
  virtual bool DeleteFile(const std::string& path) = 0;

  // CopyFileA: 0 on success, else the error code.
  virtual std::uint32_t CopyFile(const std::string& from, const std::string& to,
                                 bool failIfExists) = 0;

  // MoveFileExA with replace-existing and write-through: puts `from` in place of
  // `to` in one step. 0 on success, else the error code. The rename reaches the
  // disk before it returns; the bytes of `from` only when they were flushed first
  // (WritableFile::Flush), so a replacement is written beside, flushed, then put here.
  virtual std::uint32_t ReplaceFile(const std::string& from, const std::string& to) = 0;

  // The process's current working directory, without a trailing backslash
  // (except for a drive root, "C:\").
  virtual std::string CurrentDirectory() = 0;

  // The last-write time of a file (not a folder) in local time, packed in the
  // MS-DOS date (high 16 bits) and time (low 16 bits) form (platform/DosStamp.h).
  // Nothing when there is no such file or its time lies outside what that form can
  // hold (before kDosStampFirstYear or after kDosStampFormatLastYear).
  virtual std::optional<std::uint32_t> LocalDosStamp(const std::string& path) = 0;

  // Opens an existing file for writing only, unshared, without creating it, and
  // sets its last-write time from a local-time MS-DOS stamp. False on any failure.
  virtual bool SetLocalDosStamp(const std::string& path, std::uint32_t dosStamp) = 0;

  // Opens an existing file for reading and writing with read and write sharing,
  // reads its length and closes it. Throws IoFailure with the error code when the
  // file cannot be opened that way (read-only, held open unshared by a program).
  virtual std::int64_t LengthOpenedForReadWrite(const std::string& path) = 0;

  // The whole content of a file, or nothing when it cannot be read.
  virtual std::optional<std::string> ReadWholeFile(const std::string& path) = 0;

  // Reads a file from its start to its end in blocks, handing each to `visit`;
  // others may read and write it meanwhile. False when the file cannot be opened
  // or read to its end, or when `visit` returns false.
  virtual bool ReadBlocks(const std::string& path,
                          const std::function<bool(const char* data, std::size_t size)>& visit) = 0;

  // The full path Windows makes of `path` (GetFullPathNameA: against the current
  // directory, slashes made backslashes, repeated separators, "." and ".." and the
  // last name's trailing dots and blanks dropped), with every part that exists in its
  // long name as stored (GetLongPathNameA: 8.3 short names resolved); parts that do
  // not exist stay as written. Letter case is not to be relied on: compare the
  // result without it. Nothing when the path cannot be made full.
  virtual std::optional<std::string> FullLongPath(const std::string& path) = 0;

  // Creates a file or empties an existing one and opens it for writing.
  // Throws IoFailure when that is not possible.
  virtual std::unique_ptr<WritableFile> CreateOrTruncate(const std::string& path) = 0;

  // Opens an existing file, unshared, for writing on at its end (a download
  // resumed into its part file). Throws IoFailure when that is not possible.
  virtual std::unique_ptr<WritableFile> OpenForAppend(const std::string& path) = 0;

  // Adds `bytes` at the end of a file, creating it when missing; others may read
  // it meanwhile. False on any failure.
  virtual bool AppendToFile(const std::string& path, const std::string& bytes) = 0;

  // GetDiskFreeSpaceExA: the bytes this user may still write on the volume that
  // holds `folder` (an existing folder). Nothing when the system cannot tell.
  virtual std::optional<std::uint64_t> FreeSpace(const std::string& folder) = 0;
};

}  // namespace tolvane::platform
