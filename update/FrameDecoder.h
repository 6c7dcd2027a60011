#pragma once
// One zstd frame (RFC 8878) read as it streams in and written out decoded: a
// release's compressed file, or a patch made against the installed old file (the
// frame's prefix). Only a frame that says how long its content is, carries its
// checksum and keeps its window within the limit is decoded; anything after it,
// a second frame included, refuses it, as does a frame that stops short.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace tolvane::update {

// A patch holds the old file and the new one in memory while it is applied, so
// only files up to this size, old and new, are patched; larger ones come whole or
// compressed, which decode in a few MiB.
inline constexpr std::int64_t kMaxPatchedFileSize = 64 * 1024 * 1024;
// The largest window a frame may ask for (as 2 to this power): a patch's window
// spans the old file and the new; a compressed file's only the publisher's 8 MiB.
inline constexpr int kPatchWindowLog = 27;
inline constexpr int kCompressedWindowLog = 23;

// Why a frame is not decoded, or not to the end.
class FrameRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FrameDecoder {
 public:
  // Where the decoded bytes go; an error it raises leaves Feed as it is.
  using Output = std::function<void(const char* data, std::size_t size)>;

  virtual ~FrameDecoder() = default;
  // The frame's next bytes. Raises FrameRefused at the first byte that shows the
  // frame is not one to decode: its header (no content size, a content size other
  // than the expected one, no checksum, too large a window), corrupt data, a
  // checksum that differs, or any byte after the frame's end.
  virtual void Feed(const char* data, std::size_t size) = 0;
  // The input has ended: raises FrameRefused unless the frame ended whole, with
  // exactly the expected size decoded.
  virtual void Finish() = 0;
  // The decoded bytes so far.
  virtual std::int64_t Decoded() const = 0;
};

// A decoder of one frame whose content must be `expectedSize` bytes. `prefix`
// empty: a compressed file (window up to 2^kCompressedWindowLog); else the old file
// a patch was made from, held by the caller until the decoder is gone (window up to
// 2^kPatchWindowLog; old and new at most kMaxPatchedFileSize, else FrameRefused
// here). Raises FrameRefused when this build has no decoder.
std::unique_ptr<FrameDecoder> NewFrameDecoder(std::int64_t expectedSize,
                                              FrameDecoder::Output output,
                                              std::string_view prefix = {});

}  // namespace tolvane::update
