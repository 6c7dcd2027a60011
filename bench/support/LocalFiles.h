#pragma once
// A file of the installation under test, written through the stand-in file system
// with its stamp: what the native benches install before a run.

#include <cstdint>
#include <string>

#include "fsutil/FileHelpers.h"
#include "platform/posix/PosixFileSystem.h"

namespace tolvane::bench {

inline void WriteLocal(platform::PosixFileSystem& disk, const std::string& winPath,
                       const std::string& content, std::uint32_t stamp) {
  fsutil::MakeDirChain(disk, winPath);
  auto file = disk.CreateOrTruncate(winPath);
  file->Write(content.data(), content.size());
  file->Close();
  disk.SetLocalDosStamp(winPath, stamp);
}

}  // namespace tolvane::bench
