/*
 * Runs the sandbox on a temporary host folder, with C:\Work as both the current directory and the
 * base of its paths. Most helpers translate the Windows path with HostPath and then call the host
 * directly, so a test can set up or inspect files without the operation it is testing. Those that
 * change something throw when the host refuses, which stops a test whose setup failed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "platform/posix/PosixFileSystem.h"
#include "tests/fsutil/Sandbox.h"
#include "testkit/TempFolder.h"

namespace tolvane::testing {

namespace fs = std::filesystem;

struct Sandbox::Host {
  TempFolder root;
  // Points at the object fs_ owns, kept for calls on the concrete class such as HostPath.
  platform::PosixFileSystem* posix = nullptr;
};

Sandbox::Sandbox() : host_(std::make_unique<Host>()) {
  auto posix = std::make_unique<platform::PosixFileSystem>(host_->root.path(), "C:\\Work");
  // Taken before the move, which leaves the local pointer null.
  host_->posix = posix.get();
  fs_ = std::move(posix);
  dir_ = "C:\\Work\\";
}

// Defined here because destroying host_ needs the complete Host. Members go in reverse order, so
// the file system is gone before its root folder.
Sandbox::~Sandbox() = default;

void Sandbox::WriteFile(const std::string& winPath, const std::string& content) {
  auto file = fs_->CreateOrTruncate(winPath);
  file->Write(content.data(), content.size());
  file->Close();
}

void Sandbox::MakeFolder(const std::string& winPath) {
  fs::create_directories(host_->posix->HostPath(winPath));
}

bool Sandbox::Exists(const std::string& winPath) {
  struct stat st {};
  // lstat does not follow links, so a link with a missing target still exists.
  return ::lstat(host_->posix->HostPath(winPath).c_str(), &st) == 0;
}

void Sandbox::SetReadOnly(const std::string& winPath, bool readOnly) {
  if (!host_->posix->SetReadOnly(winPath, readOnly)) throw std::runtime_error("SetReadOnly failed");
}

void Sandbox::SetWriteTime(const std::string& winPath, std::int64_t unixSeconds) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unixSeconds), 0}};
  if (::utimensat(AT_FDCWD, host_->posix->HostPath(winPath).c_str(), times, 0) != 0) {
    throw std::runtime_error("utimensat failed");
  }
}

void Sandbox::SetLength(const std::string& winPath, std::uint64_t length) {
  // Growing a file this way writes no data, so large lengths cost little where the host supports
  // holes. The file must already exist.
  if (::truncate(host_->posix->HostPath(winPath).c_str(), static_cast<off_t>(length)) != 0) {
    throw std::runtime_error("truncate failed");
  }
}

void Sandbox::OpenToOthers(const std::string& winPath) {
  struct stat st {};
  const std::string host = host_->posix->HostPath(winPath);
  // Adds write for group and others and keeps the rest: 0755 becomes 0777, 0644 becomes 0666.
  if (::stat(host.c_str(), &st) != 0 || ::chmod(host.c_str(), (st.st_mode & 07777) | 0022) != 0) {
    throw std::runtime_error("chmod failed");
  }
}

void Sandbox::EnterFolder(const std::string& winPath) {
  host_->posix->SetCurrentDirectory(winPath);
}

// The POSIX stand-in checks the attribute itself.
bool Sandbox::ReadOnlyIsEnforced() { return true; }

bool Sandbox::IsWindows() { return false; }

}  // namespace tolvane::testing
