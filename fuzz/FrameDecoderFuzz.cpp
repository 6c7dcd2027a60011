// The decoding of a compressed file or a patch, as the queue runs it once the
// form's bytes are in (the form's digest check in front of it left out, so that
// every frame reaches the decoder). Any frame is either refused with FrameRefused
// or decoded to exactly the size it was given; and it is decided the same way,
// with the same bytes out, whether it arrives whole or in small pieces.
//
// Input: byte 0 bit 0 picks a patch (against a fixed old file) or a compressed
// file; bytes 1 and 2 the expected size (little-endian, up to 64 KiB); the rest is
// the frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "update/FrameDecoder.h"

namespace {

using tolvane::fuzz::Require;
namespace update = tolvane::update;

// The old file of the seeds' patches (fuzz/corpus/frame_decoder/): "old " and
// its offsets, as the seeds were made.
const std::string& OldFile() {
  static const std::string old = [] {
    std::string text;
    for (int i = 0; text.size() < 8192; ++i) text += "old " + std::to_string(i) + "\n";
    return text;
  }();
  return old;
}

std::optional<std::string> Decode(const std::string& frame, std::int64_t size,
                                  const std::string& prefix, std::size_t piece) {
  std::string out;
  try {
    const auto decoder = update::NewFrameDecoder(
        size, [&out](const char* data, std::size_t count) { out.append(data, count); }, prefix);
    for (std::size_t at = 0; at < frame.size(); at += piece) {
      const std::size_t count = frame.size() - at < piece ? frame.size() - at : piece;
      decoder->Feed(frame.data() + at, count);
    }
    decoder->Finish();
    Require(decoder->Decoded() == size, "a decoded frame counts its expected size");
  } catch (const update::FrameRefused&) {
    return std::nullopt;
  }
  Require(static_cast<std::int64_t>(out.size()) == size, "a decoded frame gives its size");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool patch = (data[0] & 1) != 0;
  const std::int64_t expected = data[1] | data[2] << 8;
  const std::string frame(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::string prefix = patch ? OldFile() : std::string();
  const std::optional<std::string> whole = Decode(frame, expected, prefix, frame.size() + 1);
  const std::optional<std::string> pieces = Decode(frame, expected, prefix, 5);
  Require(whole == pieces, "a frame decodes the same in pieces as whole");
  return 0;
}
