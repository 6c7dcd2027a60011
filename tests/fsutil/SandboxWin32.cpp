// The Windows side of the test sandbox; it uses the system directly so that the
// interface under test does not check itself.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <stdexcept>
#include <vector>

#include "platform/win32/Win32FileSystem.h"
#include "tests/fsutil/Sandbox.h"

namespace tolvane::testing {

namespace {

// Turns a failed call into an exception that carries the thread's last error code.
void Check(BOOL ok, const char* what) {
  if (!ok)
    throw std::runtime_error(std::string(what) + " failed: " + std::to_string(GetLastError()));
}

// Deletes a folder with all it holds, contents first, because Windows removes only empty folders.
// The path must end in a backslash, since "*" and the names are appended to it directly. Results
// are ignored: what cannot be deleted stays, and nothing is thrown, as the destructor relies on.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA data{};
  const HANDLE search = FindFirstFileA((folder + "*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      // Following these two would recurse without end or climb out of the folder.
      if (name == "." || name == "..") continue;
      const std::string path = folder + name;
      // Windows refuses to delete a read-only file, and tests set that attribute.
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path + "\\");
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &data));
    FindClose(search);
  }
  SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryA(folder.c_str());
}

}  // namespace

struct Sandbox::Host {
  // The process's current directory before the sandbox, put back by the destructor.
  std::string previousDirectory;
};

Sandbox::Sandbox()
    : host_(std::make_unique<Host>()), fs_(std::make_unique<platform::Win32FileSystem>()) {
  char temp[MAX_PATH + 1] = {};
  Check(GetTempPathA(sizeof temp, temp) != 0, "GetTempPathA");
  // Shared by all sandboxes of the process. With the process id it keeps names apart between test
  // runs going on at once: process 1234 tries tolvane-fs-1234-1, then tolvane-fs-1234-2.
  static unsigned counter = 0;
  for (;;) {
    dir_ = std::string(temp) + "tolvane-fs-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter) + "\\";
    if (CreateDirectoryA(dir_.c_str(), nullptr)) break;
    // Only a name already taken, such as a leftover of an earlier process with the same id, leads
    // to the next number. Any other error would repeat for ever, so it is raised.
    if (GetLastError() != ERROR_ALREADY_EXISTS) Check(FALSE, "CreateDirectoryA");
  }
  // Has to be read before EnterFolder changes it.
  host_->previousDirectory = fs_->CurrentDirectory();
  EnterFolder(dir_);
}

Sandbox::~Sandbox() {
  // Leaves the folder first, because Windows does not remove a directory that is a process's
  // current one.
  SetCurrentDirectoryA(host_->previousDirectory.c_str());
  RemoveTree(dir_);
}

void Sandbox::WriteFile(const std::string& winPath, const std::string& content) {
  const HANDLE file = CreateFileA(winPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(file != INVALID_HANDLE_VALUE, "CreateFileA");
  DWORD written = 0;
  // The leading "::" picks the system's function over the member of the same name.
  const BOOL ok =
      ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  // Closed before the check, so that a throw does not leave the handle open.
  CloseHandle(file);
  Check(ok && written == content.size(), "WriteFile");
}

// Makes the folders the path names that are missing, parents first, as the POSIX
// sandbox does.
void Sandbox::MakeFolder(const std::string& winPath) {
  const DWORD attributes = GetFileAttributesA(winPath.c_str());
  // An existing folder ends the recursion. A file of that name does not, and CreateDirectoryA then
  // fails and raises.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  // The search starts one character before the last, so a trailing backslash is passed over:
  // "C:\a\b\" has its parent end at 4, giving "C:\a". For "C:\a" the backslash is at 2, which is
  // the drive root, and there is no parent to make.
  const std::size_t parentEnd = winPath.find_last_of("\\/", winPath.size() - 2);
  if (parentEnd != std::string::npos && parentEnd > 2) MakeFolder(winPath.substr(0, parentEnd));
  Check(CreateDirectoryA(winPath.c_str(), nullptr), "CreateDirectoryA");
}

bool Sandbox::Exists(const std::string& winPath) {
  return GetFileAttributesA(winPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Sandbox::SetReadOnly(const std::string& winPath, bool readOnly) {
  const DWORD attributes = GetFileAttributesA(winPath.c_str());
  Check(attributes != INVALID_FILE_ATTRIBUTES, "GetFileAttributesA");
  // Only the read-only bit changes; the other attributes are carried over.
  const DWORD changed = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                                 : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  Check(SetFileAttributesA(winPath.c_str(), changed), "SetFileAttributesA");
}

void Sandbox::SetWriteTime(const std::string& winPath, std::int64_t unixSeconds) {
  // Asks for the right to change attributes, not to write data. Opened this way, without backup
  // semantics, the path must be a file and not a folder.
  const HANDLE file =
      CreateFileA(winPath.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(file != INVALID_HANDLE_VALUE, "CreateFileA");
  // 100 ns ticks since 1601.
  const std::uint64_t ticks = static_cast<std::uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
  FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  const BOOL ok = SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
  Check(ok, "SetFileTime");
}

void Sandbox::SetLength(const std::string& winPath, std::uint64_t length) {
  const HANDLE file = CreateFileA(winPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(file != INVALID_HANDLE_VALUE, "CreateFileA");
  DWORD ignored = 0;
  // The result is ignored on purpose: where sparse files are not supported, the length is still
  // set, only at the cost of disk space.
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER size{};
  size.QuadPart = static_cast<LONGLONG>(length);
  // SetEndOfFile cuts or extends the file at the current position, hence the move first.
  const BOOL ok = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  Check(ok, "SetEndOfFile");
}

void Sandbox::OpenToOthers(const std::string& winPath) {
  // SYSTEM and Everyone with "modify" (read, write, execute, delete), as
  // Authenticated Users have it under C:\ by default.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  Check(ConvertStringSecurityDescriptorToSecurityDescriptorA(
            "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;WD)", SDDL_REVISION_1,
            &descriptor, nullptr),
        "ConvertStringSecurityDescriptorToSecurityDescriptorA");
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::string name = winPath;
  const DWORD error = SetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, dacl, nullptr);
  LocalFree(descriptor);
  SetLastError(error);
  Check(error == ERROR_SUCCESS, "SetNamedSecurityInfoA");
}

void Sandbox::EnterFolder(const std::string& winPath) {
  Check(SetCurrentDirectoryA(winPath.c_str()), "SetCurrentDirectoryA");
}

// Finds out by trying: it makes a read-only file and opens it for writing. The attribute is
// cleared again before the delete, which would otherwise be refused.
bool Sandbox::ReadOnlyIsEnforced() {
  const std::string probe = dir_ + "read-only-probe";
  WriteFile(probe, "");
  SetReadOnly(probe, true);
  const HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool refused = file == INVALID_HANDLE_VALUE;
  if (!refused) CloseHandle(file);
  SetReadOnly(probe, false);
  DeleteFileA(probe.c_str());
  return refused;
}

bool Sandbox::IsWindows() { return true; }

}  // namespace tolvane::testing
