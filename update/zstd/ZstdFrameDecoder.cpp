// The frame decoder over zstd's own streaming decompression (its public API only,
// which the Windows builds' decode-only zstd has too).
#include <zstd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "update/FrameDecoder.h"

namespace tolvane::update {

namespace {

class ZstdFrameDecoder : public FrameDecoder {
 public:
  ZstdFrameDecoder(std::int64_t expectedSize, Output output, std::string_view prefix)
      : expected_(expectedSize),
        output_(std::move(output)),
        prefix_(prefix),
        windowLog_(prefix.empty() ? kCompressedWindowLog : kPatchWindowLog),
        buffer_(ZSTD_DStreamOutSize()) {
    if (!prefix.empty() && (static_cast<std::int64_t>(prefix.size()) > kMaxPatchedFileSize ||
                            expectedSize > kMaxPatchedFileSize)) {
      throw FrameRefused("a patch is applied only to files up to 64 MiB, old and new");
    }
    dctx_ = ZSTD_createDCtx();
    if (dctx_ == nullptr) throw FrameRefused("no memory for the decoder");
    Check(ZSTD_DCtx_setParameter(dctx_, ZSTD_d_windowLogMax, windowLog_));
    if (!prefix_.empty()) Check(ZSTD_DCtx_refPrefix(dctx_, prefix_.data(), prefix_.size()));
  }
  ~ZstdFrameDecoder() override { ZSTD_freeDCtx(dctx_); }
  ZstdFrameDecoder(const ZstdFrameDecoder&) = delete;
  ZstdFrameDecoder& operator=(const ZstdFrameDecoder&) = delete;

  void Feed(const char* data, std::size_t size) override {
    if (size == 0) return;
    if (ended_) throw FrameRefused("bytes after the end of the frame");
    if (!headerChecked_) {
      // The header decides whether the frame is decoded at all; it is at most
      // ZSTD_FRAMEHEADERSIZE_MAX bytes, gathered across small reads.
      head_.append(data, size);
      if (!CheckHeader()) return;
      const std::string head = std::move(head_);
      Decode(head.data(), head.size());
      return;
    }
    Decode(data, size);
  }

  void Finish() override {
    if (!headerChecked_ || !ended_) throw FrameRefused("the frame stops short");
    if (decoded_ != expected_) throw FrameRefused("the frame holds fewer bytes than its size");
  }

  std::int64_t Decoded() const override { return decoded_; }

 private:
  static void Check(std::size_t result) {
    if (ZSTD_isError(result)) throw FrameRefused(ZSTD_getErrorName(result));
  }

  // True once the header is whole and acceptable; raises when it is not. The
  // header is read as RFC 8878 3.1.1.1 lays it out: the magic number, the
  // descriptor, the window descriptor, a dictionary id and the content size.
  bool CheckHeader() {
    if (head_.size() < 5) return false;
    const auto byte = [this](std::size_t at) { return static_cast<unsigned char>(head_[at]); };
    const std::uint32_t magic =
        byte(0) | byte(1) << 8 | byte(2) << 16 | std::uint32_t{byte(3)} << 24;
    if ((magic & 0xfffffff0U) == 0x184d2a50U) throw FrameRefused("a skippable frame");
    if (magic != 0xfd2fb528U) throw FrameRefused("not a zstd frame");
    const unsigned descriptor = byte(4);
    const unsigned contentSizeFlag = descriptor >> 6;
    const bool singleSegment = (descriptor & 0x20) != 0;
    static constexpr std::size_t kDictionaryIdBytes[] = {0, 1, 2, 4};
    static constexpr std::size_t kContentSizeBytes[] = {0, 2, 4, 8};
    const std::size_t contentSizeBytes =
        contentSizeFlag == 0 && singleSegment ? 1 : kContentSizeBytes[contentSizeFlag];
    const std::size_t size =
        5 + (singleSegment ? 0 : 1) + kDictionaryIdBytes[descriptor & 3] + contentSizeBytes;
    if (head_.size() < size) return false;  // more of the header to come

    if (contentSizeBytes == 0) throw FrameRefused("the frame does not say its content size");
    if ((descriptor & 3) != 0) throw FrameRefused("the frame needs a dictionary");
    const unsigned long long content = ZSTD_getFrameContentSize(head_.data(), size);
    if (content == ZSTD_CONTENTSIZE_ERROR || content == ZSTD_CONTENTSIZE_UNKNOWN) {
      throw FrameRefused("the frame's header is not readable");
    }
    if (content != static_cast<unsigned long long>(expected_)) {
      throw FrameRefused("the frame's content size " + std::to_string(content) +
                         " is not the listed " + std::to_string(expected_));
    }
    if ((descriptor & 0x04) == 0) throw FrameRefused("the frame carries no checksum");
    unsigned long long window = content;
    if (!singleSegment) {
      const unsigned exponent = byte(5) >> 3;
      const unsigned long long base = 1ULL << (10 + exponent);
      window = base + base / 8 * (byte(5) & 7);
    }
    // zstd refuses such a window too (ZSTD_d_windowLogMax); said here with its size.
    if (window > (1ULL << windowLog_)) {
      throw FrameRefused("the frame's window of " + std::to_string(window) +
                         " bytes is over the limit");
    }
    headerChecked_ = true;
    return true;
  }

  void Decode(const char* data, std::size_t size) {
    ZSTD_inBuffer in{data, size, 0};
    bool full = false;
    while (in.pos < in.size || full) {
      if (ended_) throw FrameRefused("bytes after the end of the frame");
      ZSTD_outBuffer out{buffer_.data(), buffer_.size(), 0};
      const std::size_t result = ZSTD_decompressStream(dctx_, &out, &in);
      if (ZSTD_isError(result)) {
        throw FrameRefused(std::string("the frame does not decode: ") + ZSTD_getErrorName(result));
      }
      full = out.pos == out.size;
      decoded_ += static_cast<std::int64_t>(out.pos);
      // zstd checks the content size at the frame's end; the output never
      // passes it on the way there either.
      if (decoded_ > expected_) throw FrameRefused("the frame holds more bytes than its size");
      if (out.pos > 0) output_(buffer_.data(), out.pos);
      if (result == 0) {  // the frame has ended, its checksum verified
        ended_ = true;
        if (in.pos < in.size) throw FrameRefused("bytes after the end of the frame");
        return;
      }
    }
  }

  const std::int64_t expected_;
  const Output output_;
  const std::string_view prefix_;
  const int windowLog_;
  std::vector<char> buffer_;
  ZSTD_DCtx* dctx_ = nullptr;
  std::string head_;
  bool headerChecked_ = false;
  bool ended_ = false;
  std::int64_t decoded_ = 0;
};

}  // namespace

std::unique_ptr<FrameDecoder> NewFrameDecoder(std::int64_t expectedSize,
                                              FrameDecoder::Output output,
                                              std::string_view prefix) {
  return std::make_unique<ZstdFrameDecoder>(expectedSize, std::move(output), prefix);
}

}  // namespace tolvane::update
