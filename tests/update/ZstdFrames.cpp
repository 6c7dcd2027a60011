#include "tests/update/ZstdFrames.h"

#include <zstd.h>

#include <stdexcept>

namespace tolvane::update::testing {

std::string ZstdFrame(const std::string& content, const std::string& prefix,
                      const FrameOptions& options) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, options.level);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, options.contentSize ? 1 : 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, options.checksum ? 1 : 0);
  if (options.windowLog != 0) ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, options.windowLog);
  if (!prefix.empty()) ZSTD_CCtx_refPrefix(cctx, prefix.data(), prefix.size());
  std::string frame(ZSTD_compressBound(content.size()), '\0');
  const std::size_t size =
      ZSTD_compress2(cctx, frame.data(), frame.size(), content.data(), content.size());
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
  frame.resize(size);
  return frame;
}

std::string FrameHeader(std::uint32_t size, int windowLog) {
  // RFC 8878 3.1.1.1: the magic number, a descriptor (a 4-byte content size, the
  // checksum flag, not a single segment), the window descriptor, the content size.
  std::string header = "\x28\xb5\x2f\xfd";
  header += static_cast<char>(0x84);
  header += static_cast<char>((windowLog - 10) << 3);
  for (int i = 0; i < 4; ++i) header += static_cast<char>((size >> (8 * i)) & 0xff);
  return header;
}

}  // namespace tolvane::update::testing
