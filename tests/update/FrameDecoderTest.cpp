// The frame decoder: what it decodes, and every frame it must refuse.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "tests/update/ZstdFrames.h"
#include "update/FrameDecoder.h"

namespace tolvane::update {
namespace {

using testing::FrameHeader;
using testing::FrameOptions;
using testing::ZstdFrame;

// Bytes that compress somewhat, as programs do.
std::string SampleFile(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  // Whole lines are added until the size is reached or passed, then the resize cuts the last one,
  // so the length is exact. The same seed gives the same bytes in every run.
  while (text.size() < size) {
    text += "block " + std::to_string(random() % 500) + " of a program's bytes\n";
  }
  text.resize(size);
  return text;
}

// An empty file decodes to an empty string, which is a success. The optional keeps that apart from
// a refusal.
struct Outcome {
  std::optional<std::string> decoded;  // nothing when refused
  std::string why;
};

// Creates, feeds `frame` in pieces of `piece` bytes and finishes.
Outcome Decode(const std::string& frame, std::int64_t size, const std::string& prefix = {},
               std::size_t piece = 4096) {
  std::string out;
  try {
    // Creation is inside the try as well, so a refusal is reported alike whether it comes from
    // here, from Feed or from Finish. `out` is declared outside because the sink writes to it by
    // reference.
    const auto decoder = NewFrameDecoder(
        size, [&out](const char* d, std::size_t n) { out.append(d, n); }, prefix);
    // `piece` must be above zero or the loop never ends. A 10-byte frame in pieces of 7 is fed as
    // 7 and then 3; an empty frame is never fed, so only Finish can refuse it.
    for (std::size_t at = 0; at < frame.size(); at += piece) {
      decoder->Feed(frame.data() + at, std::min(piece, frame.size() - at));
    }
    decoder->Finish();
    EXPECT_EQ(decoder->Decoded(), size);
  } catch (const FrameRefused& e) {
    // Bytes that reached the sink before the refusal are dropped. Any other exception type passes
    // through and fails the test.
    return {std::nullopt, e.what()};
  }
  return {out, ""};
}

const std::string kOld = SampleFile(300000, 1);
// The old file with a few changes, as a next build is.
const std::string kNew = [] {
  // kOld is defined above in the same file and is therefore initialized first. The first change
  // keeps the length, 20 characters for 20 bytes; the insertion moves everything after offset
  // 150000 by 5000, giving 305000 bytes.
  std::string next = kOld;
  next.replace(1000, 20, "a changed line here.");
  next.insert(150000, SampleFile(5000, 2));
  return next;
}();

TEST(FrameDecoder, DecodesACompressedFileAndAPatchInAnyPieces) {
  const std::string compressed = ZstdFrame(kNew);
  const std::string patch = ZstdFrame(kNew, kOld, {19});
  // Shows that the base is really drawn on: a frame that ignored it would be about as large as the
  // compressed one.
  EXPECT_LT(patch.size(), compressed.size() / 4);
  // The largest piece, 1 MiB, is more than either frame, so there the whole frame arrives in one
  // call.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(Decode(compressed, kNew.size(), {}, piece).decoded, kNew);
    EXPECT_EQ(Decode(patch, kNew.size(), kOld, piece).decoded, kNew);
  }
  EXPECT_EQ(Decode(ZstdFrame(""), 0).decoded, "");
}

TEST(FrameDecoder, RefusesFramesOutsideItsLimits) {
  const std::string frame = ZstdFrame(kNew);
  const std::string patch = ZstdFrame(kNew, kOld);
  std::string corrupt = frame;
  corrupt[corrupt.size() / 2] ^= 0x55;
  std::string badChecksum = frame;
  // A zstd frame ends with its checksum, so this leaves every block intact and spoils only the
  // final comparison.
  badChecksum.back() ^= 1;
  // The length is passed because the bytes contain zeros, at the first of which a plain C string
  // would end.
  const std::string skippable = std::string("\x50\x2a\x4d\x18\x04\x00\x00\x00", 8) + "abcd";
  const std::int64_t big = kMaxPatchedFileSize + 1024 * 1024;  // 65 MiB
  // The cases built with FrameHeader have no blocks after the header, so the limit must be noticed
  // before the frame is found to stop short. For the 65 MiB file the header says 1000 bytes, and
  // the reason must still be the 64 MiB limit, not the differing size.
  struct Case {
    const char* what;
    std::string frame;
    std::int64_t size;
    std::string prefix;
    const char* why;  // a part of the reason given
  } const cases[] = {
      {"no content size",
       ZstdFrame(kNew, {}, {3, false}),
       std::int64_t(kNew.size()),
       {},
       "content size"},
      {"a content size other than the row's",
       frame,
       std::int64_t(kNew.size()) - 1,
       {},
       "is not the listed"},
      {"no checksum",
       ZstdFrame(kNew, {}, {3, true, false}),
       std::int64_t(kNew.size()),
       {},
       "no checksum"},
      {"a window of 2^28 for a patch", FrameHeader(1000, 28), 1000, kOld, "over the limit"},
      {"a window of 2^24 for a compressed file", FrameHeader(1000, 24), 1000, {}, "over the limit"},
      {"a compressed file made with a 2^24 window",
       ZstdFrame(SampleFile(20 << 20, 3), {}, {1, true, true, 24}),
       20 << 20,
       {},
       "over the limit"},
      {"truncated",
       frame.substr(0, frame.size() - 1),
       std::int64_t(kNew.size()),
       {},
       "stops short"},
      {"cut after the header", frame.substr(0, 9), std::int64_t(kNew.size()), {}, "stops short"},
      {"nothing at all", "", 0, {}, "stops short"},
      {"a byte after the frame", frame + "x", std::int64_t(kNew.size()), {}, "after the end"},
      {"a second frame", frame + frame, std::int64_t(kNew.size()), {}, "after the end"},
      {"a corrupt block", corrupt, std::int64_t(kNew.size()), {}, "does not decode"},
      {"a checksum that differs", badChecksum, std::int64_t(kNew.size()), {}, "does not decode"},
      {"a patch applied to another base", patch, std::int64_t(kNew.size()), SampleFile(300000, 9),
       "does not decode"},
      {"a patch given no base", patch, std::int64_t(kNew.size()), {}, "does not decode"},
      {"not a zstd frame", "FILE a.exe 10 2024-01-02 10:00:00", 10, {}, "not a zstd frame"},
      {"a skippable frame", skippable, 4, {}, "skippable"},
      {"a patch of a 65 MiB file", FrameHeader(1000, 20), big, kOld, "64 MiB"},
      {"a patch of a 65 MiB old file", FrameHeader(1000, 20), 1000, std::string(big, 'o'),
       "64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = Decode(c.frame, c.size, c.prefix);
    EXPECT_FALSE(outcome.decoded.has_value());
    // Checking the reason keeps a case from passing because the frame was refused for something
    // else.
    EXPECT_NE(outcome.why.find(c.why), std::string::npos) << outcome.why;
  }
}

TEST(FrameDecoder, APatchOfFilesAt64MiBIsApplied) {
  // Both files are exactly at the limit, so this pins it as inclusive; the 65 MiB cases above
  // cover the other side.
  const std::string old(kMaxPatchedFileSize, 'a');
  std::string next = old;
  next[12345] = 'b';
  EXPECT_EQ(Decode(ZstdFrame(next, old, {1}), next.size(), old).decoded, next);
}

}  // namespace
}  // namespace tolvane::update
