#include "platform/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "platform/DosStamp.h"

namespace tolvane::platform {

namespace {

// Windows codes that only this file produces.
constexpr std::uint32_t kErrorTooManyOpenFiles = 4;
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorNotSameDevice = 17;
constexpr std::uint32_t kErrorGenFailure = 31;
constexpr std::uint32_t kErrorFileExists = 80;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorDiskFull = 112;
constexpr std::uint32_t kErrorInvalidName = 123;
constexpr std::uint32_t kErrorDirNotEmpty = 145;
constexpr std::uint32_t kErrorFilenameTooLong = 206;
constexpr std::uint32_t kErrorDirectory = 267;
constexpr std::uint32_t kErrorCantResolveFilename = 1921;

constexpr std::uint32_t kAttrArchive = 0x20;

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// NTFS lists a folder in the order of the upper-cased names.
bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(FoldCase(x)) < static_cast<unsigned char>(FoldCase(y));
  });
}

bool HasBadCharacter(const std::string& name) {
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
        c == '*') {
      return true;
    }
  }
  return false;
}

bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

// Win32 drops trailing dots and blanks from every name of a path ("a. " is "a"),
// but not from "." and "..".
std::string TrimName(const std::string& name) {
  if (name.find_first_not_of('.') == std::string::npos) return name.size() <= 2 ? name : ".";
  const std::size_t end = name.find_last_not_of(". ");
  return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

bool StatPath(const std::string& host, struct stat& st) { return ::stat(host.c_str(), &st) == 0; }

bool IsFolder(const std::string& host) {
  struct stat st {};
  return StatPath(host, st) && S_ISDIR(st.st_mode);
}

bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

std::uint32_t AttributesOf(const struct stat& st) {
  std::uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (IsReadOnly(st)) attributes |= kAttrReadOnly;
  return attributes;
}

// Reads every entry name of a host folder except "." and "..".
bool ListFolder(const std::string& host, std::vector<std::string>& names) {
  DIR* dir = ::opendir(host.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return true;
}

class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  void Write(const char* data, std::size_t size) override {
    if (fd_ < 0) throw IoFailure(kErrorInvalidHandle);
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        throw IoFailure(errno == ENOSPC || errno == EDQUOT ? kErrorDiskFull : kErrorGenFailure);
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
  }

  void Close() override {
    if (fd_ < 0) return;
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0 && errno != EINTR) throw IoFailure(kErrorGenFailure);
  }

 private:
  int fd_;
};

}  // namespace

struct PosixFileSystem::Resolved {
  std::uint32_t invalid = 0;       // a Windows code when the path cannot name anything
  std::string host;                // host path; ends with "/" when the path ended with "\"
  std::string parent;              // host path of the containing folder; empty for a root
  std::vector<std::string> parts;  // Windows names below the drive, "." and ".." applied
  bool unc = false;
  bool trailingSeparator = false;  // names a folder only; a file there is a bad name
  char drive = 'c';
};

PosixFileSystem::PosixFileSystem(std::string rootFolder, std::string currentDirectory) {
  namespace fs = std::filesystem;
  fs::create_directories(rootFolder);
  root_ = fs::absolute(rootFolder).lexically_normal().string();
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();

  const bool hasDrive = currentDirectory.size() >= 3 &&
                        std::isalpha(static_cast<unsigned char>(currentDirectory[0])) &&
                        currentDirectory[1] == ':' &&
                        (currentDirectory[2] == '\\' || currentDirectory[2] == '/');
  if (!hasDrive) throw std::invalid_argument("current directory must be a full path with a drive");
  const Resolved r = Resolve(currentDirectory);
  if (r.invalid != 0) throw std::invalid_argument("current directory is not a valid path");
  drive_ = r.drive;
  currentParts_ = r.parts;
  fs::create_directories(r.host);
}

PosixFileSystem::Resolved PosixFileSystem::Resolve(const std::string& winPath) const {
  Resolved r;
  std::string p = winPath;
  std::replace(p.begin(), p.end(), '/', '\\');
  if (p.empty()) {
    r.invalid = kErrorPathNotFound;
    return r;
  }

  std::size_t pos = 0;
  std::vector<std::string> lead;  // host names for the drive or share
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
    const std::size_t serverEnd = p.find('\\', 2);
    const std::size_t shareEnd =
        serverEnd == std::string::npos ? serverEnd : p.find('\\', serverEnd + 1);
    const std::string server =
        p.substr(2, serverEnd == std::string::npos ? std::string::npos : serverEnd - 2);
    const std::string share =
        serverEnd == std::string::npos
            ? std::string()
            : p.substr(serverEnd + 1, shareEnd == std::string::npos ? std::string::npos
                                                                    : shareEnd - serverEnd - 1);
    // "." and ".." name no server or share; as host folder names they would lead
    // out of the root.
    if (server.empty() || share.empty() || HasBadCharacter(server) || HasBadCharacter(share) ||
        IsDotName(server) || IsDotName(share)) {
      r.invalid = kErrorPathNotFound;  // what Wine answers for "\\server" alone
      return r;
    }
    r.unc = true;
    lead = {"unc", server, share};
    pos = shareEnd == std::string::npos ? p.size() : shareEnd;
  } else if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    r.drive = static_cast<char>(std::tolower(static_cast<unsigned char>(p[0])));
    lead = {std::string(1, r.drive)};
    // "C:name" continues from the current directory when that is on the same drive.
    if ((p.size() == 2 || p[2] != '\\') && r.drive == drive_) r.parts = currentParts_;
    pos = 2;
  } else {
    r.drive = drive_;
    lead = {std::string(1, drive_)};
    if (p[0] != '\\') r.parts = currentParts_;
  }

  const bool trailingSeparator = p.size() > pos && p.back() == '\\';
  while (pos < p.size()) {
    if (p[pos] == '\\') {
      ++pos;
      continue;
    }
    const std::size_t end = std::min(p.find('\\', pos), p.size());
    const std::string name = TrimName(p.substr(pos, end - pos));
    pos = end;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!r.parts.empty()) r.parts.pop_back();
      continue;
    }
    if (HasBadCharacter(name)) {
      r.invalid = kErrorInvalidName;
      return r;
    }
    r.parts.push_back(name);
  }

  // Look each name up without regard to case; once one is missing, the rest are too.
  std::string host = root_;
  for (const std::string& name : lead) host += "/" + name;
  bool missing = false;
  for (const std::string& name : r.parts) {
    r.parent = host;
    std::string candidate = host + "/" + name;
    struct stat st {};
    if (!missing && ::lstat(candidate.c_str(), &st) != 0) {
      std::vector<std::string> names;
      missing = true;
      if (ListFolder(host, names)) {
        std::sort(names.begin(), names.end());
        for (const std::string& existing : names) {
          if (EqualNoCase(existing, name)) {
            candidate = host + "/" + existing;
            missing = false;
            break;
          }
        }
      }
    }
    host = candidate;
  }
  r.host = host;
  if (trailingSeparator && !r.parts.empty()) {
    r.host += "/";
    r.trailingSeparator = true;
  }
  return r;
}

namespace {

// The Windows code for a failed call on a path, from errno.
std::uint32_t CodeFromErrno(int error, const std::string& parent) {
  switch (error) {
    case ENOENT:
      // The last name missing is "file not found"; a missing folder above it is
      // "path not found".
      return !parent.empty() && IsFolder(parent) ? kErrorFileNotFound : kErrorPathNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrorAccessDenied;
    case EEXIST:
      return kErrorAlreadyExists;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case ENAMETOOLONG:
      return kErrorFilenameTooLong;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EBUSY:
    case ETXTBSY:
      return kErrorSharingViolation;
    case EXDEV:
      return kErrorNotSameDevice;
    case EINVAL:
      return kErrorInvalidParameter;
    case ELOOP:
      return kErrorCantResolveFilename;
    default:
      return kErrorGenFailure;
  }
}

// Whether new entries may be made in, or entries removed from, a host folder.
// Checked here as well as by the kernel, which lets root do anything.
bool FolderWritable(const std::string& host) {
  struct stat st {};
  return StatPath(host, st) && (st.st_mode & S_IWUSR) != 0;
}

}  // namespace

void PosixFileSystem::SetCurrentDirectory(const std::string& winPath) {
  const Resolved r = Resolve(winPath);
  if (r.invalid != 0) throw IoFailure(r.invalid);
  if (r.unc) throw IoFailure(kErrorInvalidName);
  struct stat st {};
  if (!StatPath(r.host, st)) throw IoFailure(CodeFromErrno(errno, r.parent));
  if (!S_ISDIR(st.st_mode)) throw IoFailure(kErrorDirectory);
  drive_ = r.drive;
  currentParts_ = r.parts;
}

std::string PosixFileSystem::HostPath(const std::string& winPath) const {
  const Resolved r = Resolve(winPath);
  return r.invalid != 0 ? std::string() : r.host;
}

bool PosixFileSystem::SetReadOnly(const std::string& winPath, bool readOnly) {
  const Resolved r = Resolve(winPath);
  struct stat st {};
  if (r.invalid != 0 || !StatPath(r.host, st)) return false;
  const mode_t mode = readOnly ? (st.st_mode & ~static_cast<mode_t>(0222)) : (st.st_mode | S_IWUSR);
  return ::chmod(r.host.c_str(), mode & 07777) == 0;
}

std::optional<std::uint32_t> PosixFileSystem::Attributes(const std::string& path) {
  const Resolved r = Resolve(path);
  struct stat st {};
  if (r.invalid != 0 || !StatPath(r.host, st)) return std::nullopt;
  return AttributesOf(st);
}

std::uint32_t PosixFileSystem::CreateFolder(const std::string& path) {
  const Resolved r = Resolve(path);
  if (r.invalid != 0) return r.invalid;
  struct stat st {};
  if (::lstat(r.host.c_str(), &st) == 0) return kErrorAlreadyExists;
  if (r.parent.empty()) return kErrorPathNotFound;  // a drive or share root that is missing
  if (!StatPath(r.parent, st) || !S_ISDIR(st.st_mode)) return kErrorPathNotFound;
  if ((st.st_mode & S_IWUSR) == 0) return kErrorAccessDenied;
  if (::mkdir(r.host.c_str(), 0777) != 0) return CodeFromErrno(errno, r.parent);
  return 0;
}

void PosixFileSystem::FindEach(const std::string& pattern,
                               const std::function<bool(const FindEntry&)>& visit) {
  std::string p = pattern;
  std::replace(p.begin(), p.end(), '/', '\\');
  std::string folder;
  std::string mask;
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

  const Resolved r = Resolve(folder);
  if (r.invalid != 0) return;
  std::vector<std::string> names;
  if (!ListFolder(r.host, names)) return;
  std::sort(names.begin(), names.end(), LessNoCase);
  // A folder below a root reports itself and its parent first.
  if (!r.parts.empty()) names.insert(names.begin(), {".", ".."});

  std::string base = r.host;
  if (base.back() != '/') base += "/";
  for (const std::string& name : names) {
    if (!WildcardMatch(mask, name)) continue;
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
  const Resolved r = Resolve(path);
  struct stat st {};
  if (r.invalid != 0 || r.trailingSeparator || ::lstat(r.host.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return false;
  if (!FolderWritable(r.parent)) return false;
  return ::unlink(r.host.c_str()) == 0;
}

std::uint32_t PosixFileSystem::CopyFile(const std::string& from, const std::string& to,
                                        bool failIfExists) {
  const Resolved source = Resolve(from);
  if (source.invalid != 0) return source.invalid;
  if (source.trailingSeparator) return kErrorInvalidName;
  struct stat sourceStat {};
  if (!StatPath(source.host, sourceStat)) return CodeFromErrno(errno, source.parent);
  if (S_ISDIR(sourceStat.st_mode)) return kErrorAccessDenied;

  const Resolved target = Resolve(to);
  if (target.invalid != 0) return target.invalid;
  if (target.trailingSeparator) return kErrorInvalidName;
  struct stat targetStat {};
  if (StatPath(target.host, targetStat)) {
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
  if (code == 0) {
    // Like CopyFileA: the copy keeps the source's last-write time and attributes.
    const struct timespec times[2] = {{0, UTIME_OMIT}, sourceStat.st_mtim};
    ::futimens(out, times);
    ::fchmod(out, sourceStat.st_mode & 07777);
  }
  if (::close(out) != 0 && code == 0) code = kErrorGenFailure;
  if (code != 0) ::unlink(target.host.c_str());
  return code;
}

std::uint32_t PosixFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
  const Resolved source = Resolve(from);
  if (source.invalid != 0) return source.invalid;
  struct stat st {};
  if (::lstat(source.host.c_str(), &st) != 0) return CodeFromErrno(errno, source.parent);
  if (source.parent.empty()) return kErrorAccessDenied;

  const Resolved target = Resolve(to);
  if (target.invalid != 0) return target.invalid;
  if (StatPath(target.host, st)) {
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return kErrorAccessDenied;
  } else if (target.parent.empty() || !IsFolder(target.parent)) {
    return kErrorPathNotFound;
  }
  if (!FolderWritable(source.parent) || !FolderWritable(target.parent)) return kErrorAccessDenied;
  if (::rename(source.host.c_str(), target.host.c_str()) != 0) {
    return CodeFromErrno(errno, target.parent);
  }
  return 0;
}

std::string PosixFileSystem::CurrentDirectory() {
  std::string text(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive_))));
  text += ":";
  if (currentParts_.empty()) return text + "\\";
  for (const std::string& name : currentParts_) text += "\\" + name;
  return text;
}

std::optional<std::uint32_t> PosixFileSystem::LocalDosStamp(const std::string& path) {
  const Resolved r = Resolve(path);
  struct stat st {};
  if (r.invalid != 0 || r.trailingSeparator || !StatPath(r.host, st) || S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  ::tzset();
  struct tm local {};
  if (::localtime_r(&st.st_mtim.tv_sec, &local) == nullptr) return std::nullopt;
  // Every year the format holds, as FileTimeToDosDateTime reads; odd seconds round
  // down as it does, and a leap second is :58.
  return PackDosStamp({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, std::min(local.tm_sec, 59)},
                      kDosStampFormatLastYear);
}

bool PosixFileSystem::SetLocalDosStamp(const std::string& path, std::uint32_t dosStamp) {
  const Resolved r = Resolve(path);
  struct stat st {};
  if (r.invalid != 0 || r.trailingSeparator || !StatPath(r.host, st) || S_ISDIR(st.st_mode) ||
      IsReadOnly(st)) {
    return false;
  }
  const DosStampFields fields = UnpackDosStamp(dosStamp);
  struct tm local {};
  local.tm_year = fields.year - 1900;
  local.tm_mon = fields.month - 1;
  local.tm_mday = fields.day;
  local.tm_hour = fields.hour;
  local.tm_min = fields.minute;
  local.tm_sec = fields.second;
  local.tm_isdst = -1;
  static constexpr int kDaysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = local.tm_year + 1900;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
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
  return ::close(fd) == 0 && ok;
}

std::int64_t PosixFileSystem::LengthOpenedForReadWrite(const std::string& path) {
  const Resolved r = Resolve(path);
  if (r.invalid != 0) throw IoFailure(r.invalid);
  if (r.trailingSeparator) throw IoFailure(kErrorInvalidName);
  struct stat st {};
  if (!StatPath(r.host, st)) throw IoFailure(CodeFromErrno(errno, r.parent));
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) throw IoFailure(kErrorAccessDenied);
  const int fd = ::open(r.host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw IoFailure(CodeFromErrno(errno, r.parent));
  const bool ok = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!ok) throw IoFailure(kErrorGenFailure);
  return static_cast<std::int64_t>(st.st_size);
}

std::optional<std::string> PosixFileSystem::ReadWholeFile(const std::string& path) {
  const Resolved r = Resolve(path);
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

std::unique_ptr<WritableFile> PosixFileSystem::CreateOrTruncate(const std::string& path) {
  const Resolved r = Resolve(path);
  if (r.invalid != 0) throw IoFailure(r.invalid);
  if (r.trailingSeparator) throw IoFailure(kErrorInvalidName);
  struct stat st {};
  if (StatPath(r.host, st)) {
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) throw IoFailure(kErrorAccessDenied);
  } else {
    if (errno != ENOENT) throw IoFailure(CodeFromErrno(errno, r.parent));
    if (r.parent.empty() || !IsFolder(r.parent)) throw IoFailure(kErrorPathNotFound);
    if (!FolderWritable(r.parent)) throw IoFailure(kErrorAccessDenied);
  }
  const int fd = ::open(r.host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw IoFailure(CodeFromErrno(errno, r.parent));
  return std::make_unique<PosixWritableFile>(fd);
}

bool PosixFileSystem::AppendToFile(const std::string& path, const std::string& bytes) {
  const Resolved r = Resolve(path);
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

bool PosixFileSystem::WildcardMatch(const std::string& pattern, const std::string& name) {
  // FindFirstFile's translation of a mask into the file system's DOS wildcards:
  // "?" may match nothing before a dot or at the end, "." before a wildcard or at
  // the end may match the end of the name, "*" before a dot stops at the last dot.
  enum : int { kAny = 256, kDosStar, kDosOne, kDosDot };
  std::vector<int> tokens;
  if (pattern == "*.*") {
    tokens.push_back(kAny);
  } else {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const char c = pattern[i];
      const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
      if (c == '?') {
        tokens.push_back(kDosOne);
      } else if (c == '.' && (next == '?' || next == '*' || next == '\0')) {
        tokens.push_back(kDosDot);
      } else if (c == '*') {
        tokens.push_back(next == '.' ? kDosStar : kAny);
      } else {
        tokens.push_back(static_cast<unsigned char>(FoldCase(c)));
      }
    }
  }

  const std::size_t n = name.size();
  const std::size_t lastDot = name.rfind('.');
  // matches[j]: the tokens from the current one on match name[j..].
  std::vector<char> matches(n + 1, 0);
  std::vector<char> next(n + 1, 0);
  next[n] = 1;  // no tokens left matches only the end of the name
  for (std::size_t t = tokens.size(); t-- > 0;) {
    const int token = tokens[t];
    for (std::size_t j = n + 1; j-- > 0;) {
      bool match = false;
      switch (token) {
        case kAny:
          match = next[j] || (j < n && matches[j + 1]);
          break;
        case kDosStar: {
          const std::size_t limit = (lastDot != std::string::npos && lastDot >= j) ? lastDot : n;
          for (std::size_t k = j; k <= limit && !match; ++k) match = next[k];
          break;
        }
        case kDosOne:
          match = (j == n || name[j] == '.') ? next[j] : next[j + 1];
          break;
        case kDosDot:
          match = (j < n && name[j] == '.') ? next[j + 1] : (j == n && next[j]);
          break;
        default:
          match = j < n && static_cast<unsigned char>(FoldCase(name[j])) == token && next[j + 1];
          break;
      }
      matches[j] = match ? 1 : 0;
    }
    std::swap(matches, next);
  }
  return next[0] != 0;
}

}  // namespace tolvane::platform
