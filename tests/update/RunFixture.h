#pragma once
// The update window with stand-in services and a POSIX file system rooted in a
// fresh temporary folder, shared by the unit and the integration tests; the file
// system alone for the tests of one step.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/ReleaseServer.h"
#include "net/TransportChoice.h"
#include "platform/openssl/OpenSslReleaseSignature.h"
#include "platform/posix/PosixFileSystem.h"
#include "testkit/AsciiLocale.h"
#include "testkit/FakeCodeTrust.h"
#include "testkit/FakeShell.h"
#include "testkit/FakeWindowHost.h"
#include "testkit/FixedClock.h"
#include "testkit/TempFolder.h"
#include "update/UpdateWindow.h"

namespace tolvane::testing {

inline constexpr const char* kTestPassphrase = "passphrase of the update tests, not a secret";

// Settings of a customer as the run reads them.
inline std::string DefaultSettings() {
  return "FtpIP=127.0.20.250\r\n"
         "FtpUserName=tolvane\r\n"
         "FtpPassWord=sample-only\r\n"
         "CompanyCode=C001\r\n"
         "ServerAddress=192.0.2.10\r\n"
         "ServerPort=800\r\n"
         "CompanyTel=555-010\r\n";
}

// An MS-DOS stamp for a local date and time.
std::uint32_t DosStamp(int year, int month, int day, int hour, int minute, int second);

// The stand-in with two faults: after `changesLeft` changes every later one fails,
// as if the process had died there (nothing more reaches the disk); and renames
// from or to a busy path fail with a sharing violation, as a file another program
// holds open without delete sharing does.
class StoppingFileSystem : public platform::PosixFileSystem {
 public:
  using PosixFileSystem::PosixFileSystem;

  std::uint32_t ReplaceFile(const std::string& from, const std::string& to) override {
    if (busy.count(from) || busy.count(to)) return platform::kErrorSharingViolation;
    if (!Change()) return platform::kErrorAccessDenied;
    return PosixFileSystem::ReplaceFile(from, to);
  }
  bool DeleteFile(const std::string& path) override {
    if (busy.count(path)) return false;
    return Change() && PosixFileSystem::DeleteFile(path);
  }
  std::unique_ptr<platform::WritableFile> CreateOrTruncate(const std::string& path) override {
    if (!Change()) throw platform::IoFailure(platform::kErrorAccessDenied);
    return PosixFileSystem::CreateOrTruncate(path);
  }

  int changesLeft = -1;  // -1: no limit
  int changesMade = 0;
  std::set<std::string> busy;

 private:
  bool Change() {
    if (changesLeft == 0) return false;
    if (changesLeft > 0) --changesLeft;
    ++changesMade;
    return true;
  }
};

// The stopping stand-in, noting every file read block by block (the run reads
// files that way only to hash them locally), with a disk of limited room when a
// test sets one: FreeSpace answers `freeSpace`, and downloads' writes into part
// files past `writeQuota` bytes in all fail as a full disk does. A busy path cannot be opened for
// writing either.
class HashCountingFileSystem : public StoppingFileSystem {
 public:
  using StoppingFileSystem::StoppingFileSystem;
  bool ReadBlocks(const std::string& path,
                  const std::function<bool(const char* data, std::size_t size)>& visit) override {
    blockReads.push_back(path);
    return PosixFileSystem::ReadBlocks(path, visit);
  }
  std::int64_t LengthOpenedForReadWrite(const std::string& path) override {
    if (busy.count(path)) throw platform::IoFailure(platform::kErrorSharingViolation);
    return PosixFileSystem::LengthOpenedForReadWrite(path);
  }
  std::optional<std::uint64_t> FreeSpace(const std::string& folder) override {
    return freeSpace ? freeSpace : PosixFileSystem::FreeSpace(folder);
  }
  std::unique_ptr<platform::WritableFile> CreateOrTruncate(const std::string& path) override {
    return Limited(path, StoppingFileSystem::CreateOrTruncate(path));
  }
  std::unique_ptr<platform::WritableFile> OpenForAppend(const std::string& path) override {
    return Limited(path, PosixFileSystem::OpenForAppend(path));
  }

  std::vector<std::string> blockReads;
  std::optional<std::uint64_t> freeSpace;
  std::optional<std::int64_t> writeQuota;

 private:
  std::unique_ptr<platform::WritableFile> Limited(const std::string& path,
                                                  std::unique_ptr<platform::WritableFile> file);
};

// A POSIX file system in a fresh temporary folder, its current folder C:\Work.
class DiskFixture : public ::testing::Test {
 protected:
  DiskFixture();

  // Local files, by Windows path.
  void WriteLocal(const std::string& winPath, const std::string& content,
                  std::optional<std::uint32_t> dosStamp = std::nullopt);
  std::optional<std::string> ReadLocal(const std::string& winPath);
  bool LocalExists(const std::string& winPath);
  static std::uint32_t Stamp(int year, int month, int day, int hour, int minute, int second) {
    return DosStamp(year, month, day, hour, minute, second);
  }
  std::string Host(const std::string& winPath) const { return fs.HostPath(winPath); }

  TempFolder root;
  HashCountingFileSystem fs;
};

class RunFixture : public DiskFixture {
 protected:
  // The window as the application makes it, wired to the host.
  void MakeWindow(net::ServerSession& ftp, net::ServerProbe& probe,
                  std::vector<std::string> arguments = {},
                  const std::string& settings = DefaultSettings(),
                  const std::string& version = "1.3");

  // The launched copy of the main client, installed from a sample.
  void InstallMainClient(const std::string& content = "MZ main client 1.0");

  // The parameter line the run builds for the default settings today.
  std::string ExpectedLine(bool stopFlag = false) const;

  AsciiLocale locale;
  FixedClock clock;
  FakeShell shell;
  FakeWindowHost host;
  FakeCodeTrust trust;
  // No release keys unless a test gives some.
  platform::OpenSslReleaseSignature keys{{}};
  // The build's lowest serial for a fresh installation (TOLVANE_MIN_SERIAL).
  std::uint64_t minimumSerial = 0;
  // The transports behind the session and probe given to MakeWindow, when a
  // scenario reaches its server through them (a web server first).
  net::TransportChoice* transports = nullptr;
  std::unique_ptr<update::UpdateWindow> window;
};

}  // namespace tolvane::testing
