#pragma once
// zstd frames made for tests through libzstd's compressor: compressed files,
// patches against an old file, and frames with a header the decoder must refuse.

#include <cstdint>
#include <string>

namespace tolvane::update::testing {

struct FrameOptions {
  int level = 3;
  bool contentSize = true;
  bool checksum = true;
  int windowLog = 0;  // 0: the level's own
};

// `content` as one frame; `prefix` non-empty makes it a patch against that file.
std::string ZstdFrame(const std::string& content, const std::string& prefix = {},
                      const FrameOptions& options = {});

// A frame header only (no blocks): content size `size`, a window of 2^windowLog,
// with the checksum flag; the decoder decides on it before any block.
std::string FrameHeader(std::uint32_t size, int windowLog);

}  // namespace tolvane::update::testing
