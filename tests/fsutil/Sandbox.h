#pragma once
// A fresh folder for one test on the file system under test: PosixFileSystem over
// a temporary root natively, Win32FileSystem in a folder under the temp path on
// Windows. The current directory is the sandbox while it lives.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileSystem.h"

namespace tolvane::testing {

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  platform::FileSystem& fs() { return *fs_; }
  // The sandbox's Windows path, with its trailing backslash.
  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& relative) const { return dir_ + relative; }

  // Helpers that go around the interface under test.
  void WriteFile(const std::string& winPath, const std::string& content);
  void MakeFolder(const std::string& winPath);
  bool Exists(const std::string& winPath);
  void SetReadOnly(const std::string& winPath, bool readOnly);
  void SetWriteTime(const std::string& winPath, std::int64_t unixSeconds);
  void SetLength(const std::string& winPath, std::uint64_t length);  // sparse where it can
  void EnterFolder(const std::string& winPath);
  // Lets everyone change the file or folder, as a folder an older build made below
  // the drive root inherited: natively the others' write bit, on Windows Everyone
  // with "modify".
  void OpenToOthers(const std::string& winPath);

  // Whether the system refuses to open a read-only file for writing. Windows
  // does; Wine run as root does not, as root may write any file.
  bool ReadOnlyIsEnforced();

  static bool IsWindows();

 private:
  struct Host;
  std::unique_ptr<Host> host_;
  std::unique_ptr<platform::FileSystem> fs_;
  std::string dir_;
};

}  // namespace tolvane::testing
