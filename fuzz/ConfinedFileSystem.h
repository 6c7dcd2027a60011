#pragma once
// The POSIX file system stand-in with a check in front of every call: the host
// path that a Windows path names must lie inside the stand-in's root folder. A
// fuzzed list may name any path, and a path that got out would make the fuzzer
// create or delete files of the machine it runs on; the check stops the process
// before that call instead.

#include <string>

#include "platform/posix/PosixFileSystem.h"

namespace tolvane::fuzz {

class ConfinedFileSystem : public platform::FileSystem {
 public:
  explicit ConfinedFileSystem(platform::PosixFileSystem& inner) : inner_(inner) {}

  std::optional<std::uint32_t> Attributes(const std::string& path) override;
  std::uint32_t CreateFolder(const std::string& path) override;
  platform::SecuredFolder SecureFolder(const std::string& path) override;
  bool OnlyInstallerMayWrite(const std::string& path) override;
  void FindEach(const std::string& pattern,
                const std::function<bool(const platform::FindEntry&)>& visit) override;
  bool DeleteFile(const std::string& path) override;
  std::uint32_t CopyFile(const std::string& from, const std::string& to,
                         bool failIfExists) override;
  std::uint32_t ReplaceFile(const std::string& from, const std::string& to) override;
  std::string CurrentDirectory() override;
  std::optional<std::uint32_t> LocalDosStamp(const std::string& path) override;
  bool SetLocalDosStamp(const std::string& path, std::uint32_t dosStamp) override;
  std::int64_t LengthOpenedForReadWrite(const std::string& path) override;
  std::optional<std::string> ReadWholeFile(const std::string& path) override;
  bool ReadBlocks(const std::string& path,
                  const std::function<bool(const char* data, std::size_t size)>& visit) override;
  std::optional<std::string> FullLongPath(const std::string& path) override;
  std::unique_ptr<platform::WritableFile> CreateOrTruncate(const std::string& path) override;
  std::unique_ptr<platform::WritableFile> OpenForAppend(const std::string& path) override;
  bool AppendToFile(const std::string& path, const std::string& bytes) override;
  std::optional<std::uint64_t> FreeSpace(const std::string& folder) override;

 private:
  // Aborts when `winPath` names a host path outside the root.
  void Confine(const std::string& winPath) const;

  platform::PosixFileSystem& inner_;
};

}  // namespace tolvane::fuzz
