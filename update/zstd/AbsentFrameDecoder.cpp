// A build without zstd: every frame is refused, so every file comes whole.
#include "update/FrameDecoder.h"

namespace tolvane::update {

std::unique_ptr<FrameDecoder> NewFrameDecoder(std::int64_t, FrameDecoder::Output,
                                              std::string_view) {
  throw FrameRefused("this build has no zstd decoder");
}

}  // namespace tolvane::update
