#pragma once
// The file system of the product: the ANSI Win32 calls, one for each operation.

#include "platform/FileSystem.h"

namespace tolvane::platform {

class Win32FileSystem : public FileSystem {
 public:
  std::optional<std::uint32_t> Attributes(const std::string& path) override;
  std::uint32_t CreateFolder(const std::string& path) override;
  SecuredFolder SecureFolder(const std::string& path) override;
  bool OnlyInstallerMayWrite(const std::string& path) override;
  void FindEach(const std::string& pattern,
                const std::function<bool(const FindEntry&)>& visit) override;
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
  std::unique_ptr<WritableFile> CreateOrTruncate(const std::string& path) override;
  std::unique_ptr<WritableFile> OpenForAppend(const std::string& path) override;
  bool AppendToFile(const std::string& path, const std::string& bytes) override;
  std::optional<std::uint64_t> FreeSpace(const std::string& folder) override;
};

}  // namespace tolvane::platform
