/*
 * Answers Win32-style file calls with POSIX system calls on a mapped host folder. A call maps its
 * Windows path through paths_, turns away one that cannot name anything, and in most cases settles
 * by stat what Windows would refuse before it opens or changes anything. Failures reach the caller
 * as a thrown IoFailure, a returned Windows code with 0 for success, or a plain false or nullopt,
 * depending on the method. Files opened for writing are handed out as objects that own their
 * descriptor. The one lasting state is the current directory inside paths_, so SetCurrentDirectory
 * changes what later relative paths name.
 */
#include "platform/posix/PosixFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/DosStamp.h"
#include "platform/DosWildcard.h"
#include "platform/posix/WindowsErrorCodes.h"

namespace tolvane::platform {

namespace {

// Set on everything that is not a folder, since no archive state is kept on the host.
constexpr std::uint32_t kAttrArchive = 0x20;

// Follows symbolic links, so a dangling link counts as missing. After false, errno still holds the
// reason, and callers must read it before another call changes it.
bool StatPath(const std::string& host, struct stat& st) { return ::stat(host.c_str(), &st) == 0; }

// False for a missing path too. A failed stat in here overwrites errno.
bool IsFolder(const std::string& host) {
  struct stat st {};
  return StatPath(host, st) && S_ISDIR(st.st_mode);
}

// Looks at the owner's bit alone: mode 0444 is read-only, while 0644 and 0200 are not.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// The installer's folder: the owner writes, everyone reads and enters.
constexpr mode_t kInstallerFolderMode = 0755;

// Whether users other than the owner may change the file or folder, read as Wine
// reads a mode for Windows programs: the others' bits are Everyone's. The group is
// not weighed: each user here has a group of their own (Debian's user private
// groups), so a umask of 002 must not make every file untrusted.
bool LetOthersChange(const struct stat& st) { return (st.st_mode & S_IWOTH) != 0; }

// A file of mode 0444 gives archive and read-only; a folder of mode 0755 gives the directory bit
// alone.
std::uint32_t AttributesOf(const struct stat& st) {
  std::uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (IsReadOnly(st)) attributes |= kAttrReadOnly;
  return attributes;
}

// The Windows code for a failed call on a path, from errno (taken before the
// parent's check can change it).
std::uint32_t CodeFromErrno(int error, const std::string& parent) {
  // The parent is looked at only for ENOENT, the one error whose Windows code depends on it.
  // `error` is a copy, so the stat inside IsFolder cannot disturb it.
  return WindowsErrorFromErrno(error, error == ENOENT && !parent.empty() && IsFolder(parent));
}

// Whether new entries may be made in, or entries removed from, a host folder.
// Checked here as well as by the kernel, which lets root do anything.
bool FolderWritable(const std::string& host) {
  struct stat st {};
  return StatPath(host, st) && (st.st_mode & S_IWUSR) != 0;
}

// Throws as Windows answers an open for writing of an existing file: a bad name,
// no such file, a folder, a read-only file.
void RefuseUnlessWritableFile(const MappedPath& r) {
  if (r.invalid != 0) throw IoFailure(r.invalid);
  if (r.trailingSeparator) throw IoFailure(kErrorInvalidName);
  struct stat st {};
  if (!StatPath(r.host, st)) throw IoFailure(CodeFromErrno(errno, r.parent));
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) throw IoFailure(kErrorAccessDenied);
}

// Owns one descriptor from construction until Close or destruction. Copying is deleted because two
// owners would close the same number twice, and the second close could hit a descriptor opened
// since.
class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  // A failed close goes unreported here, as a destructor must not throw. A caller that needs to
  // know calls Close first.
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  void Write(const char* data, std::size_t size) override {
    if (fd_ < 0) throw IoFailure(kErrorInvalidHandle);
    // write may take fewer bytes than asked, so the loop moves on by what was taken: of 100 bytes
    // with 60 written, the next round offers the last 40. A call interrupted by a signal is
    // repeated with nothing lost. When this throws, earlier rounds may already be in the file.
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        // A used-up quota is reported like a full disk; other causes share one general code.
        throw IoFailure(errno == ENOSPC || errno == EDQUOT ? kErrorDiskFull : kErrorGenFailure);
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
  }

  void Flush() override {
    if (fd_ < 0) throw IoFailure(kErrorInvalidHandle);
    // Waits until the kernel has passed the file's data to the device; write alone may leave it in
    // the page cache.
    if (::fsync(fd_) != 0) throw IoFailure(kErrorGenFailure);
  }

  void Close() override {
    // A second Close does nothing, whereas Write and Flush after Close throw kErrorInvalidHandle.
    if (fd_ < 0) return;
    const int result = ::close(fd_);
    // Cleared before the throw below, so that the destructor does not close the number again. On
    // Linux the descriptor is released even when close reports an error such as EINTR, which is
    // why EINTR is not counted as a failure.
    fd_ = -1;
    if (result != 0 && errno != EINTR) throw IoFailure(kErrorGenFailure);
  }

 private:
  int fd_;
};

}  // namespace

PosixFileSystem::PosixFileSystem(const std::string& rootFolder, const std::string& currentDirectory)
    : paths_(rootFolder, currentDirectory) {
  // Makes each missing folder on the way down, the root included. paths_ is built first and throws
  // on a bad current directory, so nothing is created for one.
  std::filesystem::create_directories(paths_.Map(currentDirectory).host);
}

void PosixFileSystem::SetCurrentDirectory(const std::string& winPath) {
  const MappedPath r = paths_.Map(winPath);
  if (r.invalid != 0) throw IoFailure(r.invalid);
  // The path map keeps the current directory as a drive letter and names below it, which has no
  // place for a share.
  if (r.unc) throw IoFailure(kErrorInvalidName);
  struct stat st {};
  if (!StatPath(r.host, st)) throw IoFailure(CodeFromErrno(errno, r.parent));
  if (!S_ISDIR(st.st_mode)) throw IoFailure(kErrorDirectory);
  paths_.SetCurrentDirectory(r);
}

std::string PosixFileSystem::HostPath(const std::string& winPath) const {
  const MappedPath r = paths_.Map(winPath);
  // Nothing is checked on the host, so a non-empty answer does not mean that the file exists.
  return r.invalid != 0 ? std::string() : r.host;
}

bool PosixFileSystem::SetReadOnly(const std::string& winPath, bool readOnly) {
  const MappedPath r = paths_.Map(winPath);
  struct stat st {};
  if (r.invalid != 0 || !StatPath(r.host, st)) return false;
  // Setting clears the write bits of owner, group and others, but clearing the attribute gives
  // back the owner's alone. Mode 0664 becomes 0444, and then 0644 rather than 0664.
  const mode_t mode = readOnly ? (st.st_mode & ~static_cast<mode_t>(0222)) : (st.st_mode | S_IWUSR);
  // st_mode also carries the file type; the mask keeps just the permission bits that chmod takes.
  return ::chmod(r.host.c_str(), mode & 07777) == 0;
}

std::optional<std::uint32_t> PosixFileSystem::Attributes(const std::string& path) {
  const MappedPath r = paths_.Map(path);
  struct stat st {};
  if (r.invalid != 0 || !StatPath(r.host, st)) return std::nullopt;
  return AttributesOf(st);
}

std::uint32_t PosixFileSystem::CreateFolder(const std::string& path) {
  const MappedPath r = paths_.Map(path);
  if (r.invalid != 0) return r.invalid;
  struct stat st {};
  // lstat sees the link itself, so a dangling link at this path already counts as existing.
  if (::lstat(r.host.c_str(), &st) == 0) return kErrorAlreadyExists;
  if (r.parent.empty()) return kErrorPathNotFound;  // a drive or share root that is missing
  if (!StatPath(r.parent, st) || !S_ISDIR(st.st_mode)) return kErrorPathNotFound;
  if ((st.st_mode & S_IWUSR) == 0) return kErrorAccessDenied;
  // The umask can take bits away from this mode but not add any, so a new folder is not writable
  // by group or others.
  if (::mkdir(r.host.c_str(), kInstallerFolderMode) != 0) return CodeFromErrno(errno, r.parent);
  return 0;
}

// Three outcomes: {true, 0} when the folder was open to others and has been closed, {false, 0}
// when it needed no change, and {false, code} when it could not be looked at or changed.
SecuredFolder PosixFileSystem::SecureFolder(const std::string& path) {
  const MappedPath r = paths_.Map(path);
  if (r.invalid != 0) return {false, r.invalid};
  struct stat st {};
  if (!StatPath(r.host, st)) return {false, CodeFromErrno(errno, r.parent)};
  if (!LetOthersChange(st)) return {false, 0};
  // Mode 0777 becomes 0755. A folder of mode 0775 does not get this far, because the group's bit
  // alone does not count as open, and it keeps that bit.
  if (::chmod(r.host.c_str(), st.st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH)) != 0) {
    return {false, CodeFromErrno(errno, r.parent)};
  }
  return {true, 0};
}

bool PosixFileSystem::OnlyInstallerMayWrite(const std::string& path) {
  const MappedPath r = paths_.Map(path);
  struct stat st {};
  if (r.invalid != 0 || !StatPath(r.host, st)) return false;
  // The effective user is compared, as that is the identity under which the process creates files.
  const bool ownerIsInstaller = st.st_uid == ::geteuid() || st.st_uid == 0;
  return ownerIsInstaller && !LetOthersChange(st);
}

// Splits the pattern into a folder and a mask, then offers each matching name to `visit` until it
// returns false. A folder that cannot be mapped or read gives no entries and no error.
void PosixFileSystem::FindEach(const std::string& pattern,
                               const std::function<bool(const FindEntry&)>& visit) {
  std::string p = pattern;
  std::replace(p.begin(), p.end(), '/', '\\');
  std::string folder;
  std::string mask;
  // "C:\a\*.dll" splits into "C:\a\" and "*.dll", "C:*.dll" into "C:" and "*.dll", and "*.dll"
  // alone is searched for in ".". A pattern that ends in a separator leaves an empty mask and
  // finds nothing.
  const std::size_t lastSeparator = p.find_last_of('\\');
  if (lastSeparator != std::string::npos) {
    folder = p.substr(0, lastSeparator + 1);
    mask = p.substr(lastSeparator + 1);
  } else if (p.size() >= 2 && p[1] == ':') {
    folder = p.substr(0, 2);
    mask = p.substr(2);
  } else {
    folder = ".";
    mask = p;
  }
  if (mask.empty()) return;

  const MappedPath r = paths_.Map(folder);
  if (r.invalid != 0) return;
  std::vector<std::string> names;
  if (!ListHostFolder(r.host, names)) return;
  // The host lists names in no fixed order; sorting makes the visits repeatable. It has to come
  // before "." and ".." are put in front, or names such as "!a" would sort ahead of them.
  std::sort(names.begin(), names.end(), LessIgnoringAsciiCase);
  // A folder below a root reports itself and its parent first.
  if (!r.parts.empty()) names.insert(names.begin(), {".", ".."});

  std::string base = r.host;
  if (base.back() != '/') base += "/";
  for (const std::string& name : names) {
    // "." and ".." go through the mask like other names, so a search for one exact file name does
    // not report them.
    if (!DosWildcardMatch(mask, name)) continue;
    FindEntry entry;
    entry.name = name;
    struct stat st {};
    if (StatPath(base + name, st)) {
      entry.attributes = AttributesOf(st);
      entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    } else {
      entry.attributes = kAttrArchive;  // a dangling link: a name without content
    }
    if (!visit(entry)) return;
  }
}

bool PosixFileSystem::DeleteFile(const std::string& path) {
  const MappedPath r = paths_.Map(path);
  struct stat st {};
  // lstat makes this act on a link itself, as unlink does, so a dangling link can be deleted too.
  if (r.invalid != 0 || r.trailingSeparator || ::lstat(r.host.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return false;
  // Removing a name changes the folder that holds it. For a drive or share root the parent is
  // empty, the stat fails and the answer is false.
  if (!FolderWritable(r.parent)) return false;
  return ::unlink(r.host.c_str()) == 0;
}

// Settles the refusals for source and target first, then copies in blocks and carries over time
// and mode at the end. Returns 0 or a Windows code.
std::uint32_t PosixFileSystem::CopyFile(const std::string& from, const std::string& to,
                                        bool failIfExists) {
  const MappedPath source = paths_.Map(from);
  if (source.invalid != 0) return source.invalid;
  if (source.trailingSeparator) return kErrorInvalidName;
  struct stat sourceStat {};
  if (!StatPath(source.host, sourceStat)) return CodeFromErrno(errno, source.parent);
  if (S_ISDIR(sourceStat.st_mode)) return kErrorAccessDenied;

  const MappedPath target = paths_.Map(to);
  if (target.invalid != 0) return target.invalid;
  if (target.trailingSeparator) return kErrorInvalidName;
  struct stat targetStat {};
  if (StatPath(target.host, targetStat)) {
    // Device and inode together identify a file, so two spellings or two hard links of one file
    // are caught. This must come before the open below, where O_TRUNC would empty the source
    // before it was read.
    if (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino) {
      return kErrorSharingViolation;
    }
    if (failIfExists) return kErrorFileExists;
    if (S_ISDIR(targetStat.st_mode) || IsReadOnly(targetStat)) return kErrorAccessDenied;
  } else {
    if (errno != ENOENT) return CodeFromErrno(errno, target.parent);
    if (target.parent.empty() || !IsFolder(target.parent)) return kErrorPathNotFound;
    if (!FolderWritable(target.parent)) return kErrorAccessDenied;
  }

  const int in = ::open(source.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return CodeFromErrno(errno, source.parent);
  // O_EXCL makes the kernel refuse a target that has appeared since the stat above, so
  // failIfExists still holds at the moment of creation.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
  const int out = ::open(target.host.c_str(), flags, 0666);
  if (out < 0) {
    const std::uint32_t code = CodeFromErrno(errno, target.parent);
    ::close(in);
    return code;
  }
  std::uint32_t code = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      code = CodeFromErrno(errno, source.parent);
      break;
    }
    // Writes out the whole block however little each write takes. The loop also ends on the first
    // error, which the check after it passes on to the outer loop.
    for (ssize_t done = 0; done < got && code == 0;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno != EINTR) code = CodeFromErrno(errno, target.parent);
      } else {
        done += put;
      }
    }
    if (code != 0) break;
  }
  ::close(in);
  // Done after the last write, since each write would set the modification time anew. UTIME_OMIT
  // leaves the access time alone. A read-only source is no obstacle, as `out` is already open for
  // writing when its mode changes.
  if (code == 0) {
    // Like CopyFileA: the copy keeps the source's last-write time and attributes.
    const struct timespec times[2] = {{0, UTIME_OMIT}, sourceStat.st_mtim};
    ::futimens(out, times);
    ::fchmod(out, sourceStat.st_mode & 07777);
  }
  // close comes first in the condition so that it runs even after an error, and an earlier code is
  // kept over this one.
  if (::close(out) != 0 && code == 0) code = kErrorGenFailure;
  // A failed copy takes its target away rather than leave a partial file under that name.
  if (code != 0) ::unlink(target.host.c_str());
  return code;
}

// Moves a file over another by rename, so the target name refers to either the old or the new
// content and not to a mixture.
std::uint32_t PosixFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
  const MappedPath source = paths_.Map(from);
  if (source.invalid != 0) return source.invalid;
  struct stat st {};
  if (::lstat(source.host.c_str(), &st) != 0) return CodeFromErrno(errno, source.parent);
  if (source.parent.empty()) return kErrorAccessDenied;

  const MappedPath target = paths_.Map(to);
  if (target.invalid != 0) return target.invalid;
  if (StatPath(target.host, st)) {
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return kErrorAccessDenied;
  } else if (target.parent.empty() || !IsFolder(target.parent)) {
    return kErrorPathNotFound;
  }
  // A rename removes an entry from one folder and adds one to the other, so both must be writable.
  if (!FolderWritable(source.parent) || !FolderWritable(target.parent)) return kErrorAccessDenied;
  if (::rename(source.host.c_str(), target.host.c_str()) != 0) {
    return CodeFromErrno(errno, target.parent);
  }
  // Write-through, as the Win32 call is asked for: the new name is on the disk.
  const int folder = ::open(target.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename has already happened here, so a folder that cannot be opened or synced does not
  // turn the result into a failure.
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return 0;
}

std::string PosixFileSystem::CurrentDirectory() { return paths_.CurrentDirectory(); }

std::optional<std::uint32_t> PosixFileSystem::LocalDosStamp(const std::string& path) {
  const MappedPath r = paths_.Map(path);
  struct stat st {};
  if (r.invalid != 0 || r.trailingSeparator || !StatPath(r.host, st) || S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  ::tzset();
  // localtime_r is not required to read TZ itself, hence the tzset call before it.
  struct tm local {};
  if (::localtime_r(&st.st_mtim.tv_sec, &local) == nullptr) return std::nullopt;
  // Every year the format holds, as FileTimeToDosDateTime reads; odd seconds round
  // down as it does, and a leap second is :58.
  return PackDosStamp({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, std::min(local.tm_sec, 59)},
                      kDosStampFormatLastYear);
}

bool PosixFileSystem::SetLocalDosStamp(const std::string& path, std::uint32_t dosStamp) {
  const MappedPath r = paths_.Map(path);
  struct stat st {};
  if (r.invalid != 0 || r.trailingSeparator || !StatPath(r.host, st) || S_ISDIR(st.st_mode) ||
      IsReadOnly(st)) {
    return false;
  }
  // The stamp's bit fields can hold dates that do not exist, so they are checked below before the
  // file is touched.
  const DosStampFields fields = UnpackDosStamp(dosStamp);
  struct tm local {};
  local.tm_year = fields.year - 1900;
  local.tm_mon = fields.month - 1;
  local.tm_mday = fields.day;
  local.tm_hour = fields.hour;
  local.tm_min = fields.minute;
  local.tm_sec = fields.second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  local.tm_isdst = -1;
  // February is given its longest length, and the separate test below refuses the 29th outside
  // leap years: 2000 and 2024 pass, 2023 and 2100 do not.
  static constexpr int kDaysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = local.tm_year + 1900;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // mktime would quietly turn 31 April into 1 May instead of failing. The month is tested first
  // because it indexes the table.
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 ||
      local.tm_mday > kDaysInMonth[local.tm_mon] ||
      (local.tm_mon == 1 && !leap && local.tm_mday > 28) || local.tm_hour > 23 ||
      local.tm_min > 59 || local.tm_sec > 59) {
    return false;
  }
  const time_t when = ::mktime(&local);  // calls tzset, so TZ is honoured
  if (when == static_cast<time_t>(-1)) return false;

  const int fd = ::open(r.host.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  const bool ok = ::futimens(fd, times) == 0;
  // close stands first so that the descriptor is released even when futimens failed.
  return ::close(fd) == 0 && ok;
}

// Opens the file for reading and writing, so a size comes back only if that access is granted; the
// content is not changed.
std::int64_t PosixFileSystem::LengthOpenedForReadWrite(const std::string& path) {
  const MappedPath r = paths_.Map(path);
  RefuseUnlessWritableFile(r);
  struct stat st {};
  const int fd = ::open(r.host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw IoFailure(CodeFromErrno(errno, r.parent));
  // The result is kept until the descriptor is closed, so that the throw below does not leak it.
  const bool ok = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!ok) throw IoFailure(kErrorGenFailure);
  return static_cast<std::int64_t>(st.st_size);
}

// An empty file gives an empty string, a failure gives nullopt. A read error midway drops what was
// read, so a partial content is not returned.
std::optional<std::string> PosixFileSystem::ReadWholeFile(const std::string& path) {
  const MappedPath r = paths_.Map(path);
  struct stat st {};
  if (r.invalid != 0 || r.trailingSeparator || !StatPath(r.host, st) || S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  const int fd = ::open(r.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

// True only when the end of the file was reached: a read error or a visitor that returns false
// gives false. An empty file gives true without a visit.
bool PosixFileSystem::ReadBlocks(
    const std::string& path, const std::function<bool(const char* data, std::size_t size)>& visit) {
  const MappedPath r = paths_.Map(path);
  struct stat st {};
  if (r.invalid != 0 || r.trailingSeparator || !StatPath(r.host, st) || S_ISDIR(st.st_mode)) {
    return false;
  }
  const int fd = ::open(r.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The same memory is refilled for each block, so `data` is good only during the visit.
  std::vector<char> buffer(256 * 1024);
  bool whole = false;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      whole = got == 0;
      break;
    }
    if (!visit(buffer.data(), static_cast<std::size_t>(got))) break;
  }
  ::close(fd);
  return whole;
}

std::optional<std::string> PosixFileSystem::FullLongPath(const std::string& path) {
  const MappedPath r = paths_.Map(path);
  if (r.invalid != 0) return std::nullopt;
  return paths_.FullLongPath(r);
}

// An existing file is emptied and keeps its mode; a new one gets 0666 less the umask. The returned
// object owns the descriptor.
std::unique_ptr<WritableFile> PosixFileSystem::CreateOrTruncate(const std::string& path) {
  const MappedPath r = paths_.Map(path);
  if (r.invalid != 0) throw IoFailure(r.invalid);
  if (r.trailingSeparator) throw IoFailure(kErrorInvalidName);
  struct stat st {};
  if (StatPath(r.host, st)) {
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) throw IoFailure(kErrorAccessDenied);
  } else {
    if (errno != ENOENT) throw IoFailure(CodeFromErrno(errno, r.parent));
    if (r.parent.empty() || !IsFolder(r.parent)) throw IoFailure(kErrorPathNotFound);
    // Asked only when the file is missing, since emptying an existing file does not change its
    // folder.
    if (!FolderWritable(r.parent)) throw IoFailure(kErrorAccessDenied);
  }
  const int fd = ::open(r.host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw IoFailure(CodeFromErrno(errno, r.parent));
  return std::make_unique<PosixWritableFile>(fd);
}

std::unique_ptr<WritableFile> PosixFileSystem::OpenForAppend(const std::string& path) {
  const MappedPath r = paths_.Map(path);
  RefuseUnlessWritableFile(r);
  // Without O_CREAT a missing file is not made. O_APPEND places each write at the current end of
  // the file.
  const int fd = ::open(r.host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) throw IoFailure(CodeFromErrno(errno, r.parent));
  return std::make_unique<PosixWritableFile>(fd);
}

// Creates the file when it is missing, even for empty `bytes`. After false, part of the bytes may
// already be in the file.
bool PosixFileSystem::AppendToFile(const std::string& path, const std::string& bytes) {
  const MappedPath r = paths_.Map(path);
  if (r.invalid != 0 || r.trailingSeparator) return false;
  const int fd = ::open(r.host.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

std::optional<std::uint64_t> PosixFileSystem::FreeSpace(const std::string& folder) {
  const MappedPath r = paths_.Map(folder);
  if (r.invalid != 0) return std::nullopt;
  struct statvfs st {};
  if (::statvfs(r.host.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts the blocks open to ordinary users, leaving out those reserved for root, in
  // units of f_frsize: 1000 blocks of 4096 bytes give 4096000. The cast comes first so that the
  // product is computed in 64 bits.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace tolvane::platform
