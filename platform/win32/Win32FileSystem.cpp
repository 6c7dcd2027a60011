#include "platform/win32/Win32FileSystem.h"

#include <windows.h>

#include <vector>

#include "platform/win32/Win32InstallerAccess.h"

// <windows.h> names these after its ANSI or wide calls; here they are our methods.
#undef CopyFile
#undef DeleteFile
#undef ReplaceFile

namespace tolvane::platform {

namespace {

class HandleCloser {
 public:
  explicit HandleCloser(HANDLE handle) : handle_(handle) {}
  ~HandleCloser() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

class SearchCloser {
 public:
  explicit SearchCloser(HANDLE search) : search_(search) {}
  ~SearchCloser() { FindClose(search_); }
  SearchCloser(const SearchCloser&) = delete;
  SearchCloser& operator=(const SearchCloser&) = delete;

 private:
  HANDLE search_;
};

class Win32WritableFile : public WritableFile {
 public:
  explicit Win32WritableFile(HANDLE handle) : handle_(handle) {}
  ~Win32WritableFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Win32WritableFile(const Win32WritableFile&) = delete;
  Win32WritableFile& operator=(const Win32WritableFile&) = delete;

  void Write(const char* data, std::size_t size) override {
    if (handle_ == INVALID_HANDLE_VALUE) throw IoFailure(ERROR_INVALID_HANDLE);
    while (size > 0) {
      const DWORD chunk = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(handle_, data, chunk, &written, nullptr)) throw IoFailure(GetLastError());
      if (written == 0) throw IoFailure(ERROR_WRITE_FAULT);
      data += written;
      size -= written;
    }
  }

  void Flush() override {
    if (handle_ == INVALID_HANDLE_VALUE) throw IoFailure(ERROR_INVALID_HANDLE);
    if (!FlushFileBuffers(handle_)) throw IoFailure(GetLastError());
  }

  void Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    const BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (!closed) throw IoFailure(GetLastError());
  }

 private:
  HANDLE handle_;
};

// Large enough that a big file costs few calls, small enough for any stack of calls.
constexpr std::size_t kReadBlockSize = 256 * 1024;

// The text a call of the GetFullPathNameA kind writes: it answers the length
// written, or the size it needs when the buffer is too small, or 0 on failure.
// Empty on failure.
template <class Call>
std::string GrowingAnswer(const Call& call) {
  std::string buffer(MAX_PATH, '\0');
  // The answer may grow between two calls (a folder renamed meanwhile); a few
  // rounds settle it.
  for (int round = 0; round < 4; ++round) {
    const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);
  }
  return std::string();
}

// The length of a full path's root: "C:\" or "\\server\share\".
std::size_t RootLength(const std::string& full) {
  if (full.size() >= 3 && full[1] == ':') return 3;
  std::size_t at = 2;
  for (int part = 0; part < 2 && at != std::string::npos; ++part) {
    at = full.find('\\', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? full.size() : at;
}

}  // namespace

std::optional<std::uint32_t> Win32FileSystem::Attributes(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return static_cast<std::uint32_t>(attributes);
}

std::uint32_t Win32FileSystem::CreateFolder(const std::string& path) {
  return CreateInstallerFolder(path);
}

SecuredFolder Win32FileSystem::SecureFolder(const std::string& path) {
  return SecureInstallerFolder(path);
}

bool Win32FileSystem::OnlyInstallerMayWrite(const std::string& path) {
  return OnlyInstallerMayWriteFile(path);
}

void Win32FileSystem::FindEach(const std::string& pattern,
                               const std::function<bool(const FindEntry&)>& visit) {
  WIN32_FIND_DATAA data{};
  const HANDLE search = FindFirstFileA(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  const SearchCloser closer(search);
  do {
    FindEntry entry;
    entry.name = data.cFileName;
    entry.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry.attributes = data.dwFileAttributes;
    if (!visit(entry)) return;
  } while (FindNextFileA(search, &data));
}

bool Win32FileSystem::DeleteFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

std::uint32_t Win32FileSystem::CopyFile(const std::string& from, const std::string& to,
                                        bool failIfExists) {
  return CopyFileA(from.c_str(), to.c_str(), failIfExists ? TRUE : FALSE)
             ? 0
             : static_cast<std::uint32_t>(GetLastError());
}

std::uint32_t Win32FileSystem::ReplaceFile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : static_cast<std::uint32_t>(GetLastError());
}

std::string Win32FileSystem::CurrentDirectory() {
  // The directory may change between the two calls; ask until the buffer holds it.
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::string();
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);
  }
}

std::optional<std::uint32_t> Win32FileSystem::LocalDosStamp(const std::string& path) {
  // The attribute query reads the time without opening the file, so a running
  // program or a file held open without sharing still has its stamp.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  // Local time with the offset in force on that date, not today's: a file stamped
  // in summer must still match its list row in winter.
  SYSTEMTIME utc{};
  SYSTEMTIME localTime{};
  FILETIME local{};
  WORD date = 0;
  WORD time = 0;
  if (!FileTimeToSystemTime(&data.ftLastWriteTime, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &localTime) ||
      !SystemTimeToFileTime(&localTime, &local) || !FileTimeToDosDateTime(&local, &date, &time)) {
    return std::nullopt;
  }
  return (static_cast<std::uint32_t>(date) << 16) | time;
}

bool Win32FileSystem::SetLocalDosStamp(const std::string& path, std::uint32_t dosStamp) {
  const HandleCloser file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return false;
  // The offset in force on the stamp's date, as LocalDosStamp reads it back.
  FILETIME local{};
  SYSTEMTIME localTime{};
  SYSTEMTIME utcTime{};
  FILETIME utc{};
  if (!DosDateTimeToFileTime(static_cast<WORD>(dosStamp >> 16),
                             static_cast<WORD>(dosStamp & 0xFFFFu), &local) ||
      !FileTimeToSystemTime(&local, &localTime) ||
      !TzSpecificLocalTimeToSystemTime(nullptr, &localTime, &utcTime) ||
      !SystemTimeToFileTime(&utcTime, &utc)) {
    return false;
  }
  return SetFileTime(file.get(), nullptr, nullptr, &utc) != 0;
}

std::int64_t Win32FileSystem::LengthOpenedForReadWrite(const std::string& path) {
  const HandleCloser file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) throw IoFailure(GetLastError());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) throw IoFailure(GetLastError());
  return size.QuadPart;
}

std::optional<std::string> Win32FileSystem::ReadWholeFile(const std::string& path) {
  const HandleCloser file(CreateFileA(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    content.append(buffer, got);
  }
  return content;
}

bool Win32FileSystem::ReadBlocks(
    const std::string& path, const std::function<bool(const char* data, std::size_t size)>& visit) {
  const HandleCloser file(CreateFileA(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return false;
  std::vector<char> buffer(kReadBlockSize);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return false;
    }
    if (got == 0) return true;
    if (!visit(buffer.data(), got)) return false;
  }
}

std::optional<std::string> Win32FileSystem::FullLongPath(const std::string& path) {
  const std::string full = GrowingAnswer([&path](char* buffer, DWORD size) {
    return GetFullPathNameA(path.c_str(), size, buffer, nullptr);
  });
  if (full.empty()) return std::nullopt;
  // A short name that differs from its long name is made with a '~' ("RELEAS~1"); a
  // path with none holds long names only. GetLongPathNameA would look each name up
  // on disk, which under Wine costs more than the rest of an up-to-date row.
  if (full.find('~') == std::string::npos) return full;
  // GetLongPathNameA fails on a path with a missing part: the longest part that
  // exists gets its long names, the rest stays as written.
  const std::size_t root = RootLength(full);
  std::size_t end = full.size();
  for (;;) {
    const std::string head = full.substr(0, end);
    const std::string longHead = GrowingAnswer(
        [&head](char* buffer, DWORD size) { return GetLongPathNameA(head.c_str(), buffer, size); });
    if (!longHead.empty()) return longHead + full.substr(end);
    if (end <= root) return full;
    const std::size_t cut = full.find_last_of('\\', end - 1);
    if (cut == std::string::npos || cut < root) {
      end = root;  // the root with its backslash, then the first name after it
    } else {
      end = cut;
    }
  }
}

std::unique_ptr<WritableFile> Win32FileSystem::CreateOrTruncate(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw IoFailure(GetLastError());
  return std::make_unique<Win32WritableFile>(file);
}

std::unique_ptr<WritableFile> Win32FileSystem::OpenForAppend(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw IoFailure(GetLastError());
  LARGE_INTEGER none{};
  if (!SetFilePointerEx(file, none, nullptr, FILE_END)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    throw IoFailure(error);
  }
  return std::make_unique<Win32WritableFile>(file);
}

bool Win32FileSystem::AppendToFile(const std::string& path, const std::string& bytes) {
  const HandleCloser file(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::optional<std::uint64_t> Win32FileSystem::FreeSpace(const std::string& folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace tolvane::platform
