// Decodes one zstd frame with the Windows build's own zstd decoder: a compressed
// file, or with --base a patch made by `zstd --patch-from=BASE`. zstd-decoder.sh
// checks the bytes it writes; the deltas benchmark reads the figures it prints.
//
//   zstd_apply.exe [--base BASE] IN OUT
//
// Prints "decoded N bytes in S s, peak working set P bytes" and exits 0; on a
// decoder error prints zstd's reason, deletes OUT and exits 1; 2 for a usage or
// file error.

#include <windows.h>
#include <psapi.h>
#include <zstd.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// A patch may look back over the whole base; the largest base a patch is made
// for is 64 MiB, so a window of 2^27 covers it.
constexpr int kWindowLogMax = 27;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool ReadWhole(const char* path, std::vector<char>& bytes) {
  File f(std::fopen(path, "rb"));
  if (!f) return false;
  // Sized once: growing by doubling would count up to twice the base in the peak.
  if (std::fseek(f.get(), 0, SEEK_END) == 0) {
    const long size = std::ftell(f.get());
    if (size > 0) bytes.reserve(static_cast<size_t>(size));
    std::rewind(f.get());
  }
  char chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  return std::ferror(f.get()) == 0;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The frame from IN decoded into OUT; the reason when zstd refuses it, nullptr
// when it is whole and its checksum matched.
const char* Decode(ZSTD_DCtx* dctx, std::FILE* in, std::FILE* out, unsigned long long& written,
                   bool& io_error) {
  std::vector<char> input(ZSTD_DStreamInSize());
  std::vector<char> output(ZSTD_DStreamOutSize());
  size_t last = 1;  // nonzero: the frame is not complete yet
  size_t got;
  while ((got = std::fread(input.data(), 1, input.size(), in)) > 0) {
    ZSTD_inBuffer src{input.data(), got, 0};
    while (src.pos < src.size) {
      if (last == 0) return "bytes after the frame";
      ZSTD_outBuffer dst{output.data(), output.size(), 0};
      last = ZSTD_decompressStream(dctx, &dst, &src);
      if (ZSTD_isError(last)) return ZSTD_getErrorName(last);
      if (std::fwrite(output.data(), 1, dst.pos, out) != dst.pos) {
        io_error = true;
        return "cannot write the output";
      }
      written += dst.pos;
    }
  }
  // The decoder may still hold output of input it has taken in.
  while (last != 0) {
    ZSTD_inBuffer src{input.data(), 0, 0};
    ZSTD_outBuffer dst{output.data(), output.size(), 0};
    last = ZSTD_decompressStream(dctx, &dst, &src);
    if (ZSTD_isError(last)) return ZSTD_getErrorName(last);
    if (dst.pos == 0) return "the frame is cut short";
    if (std::fwrite(output.data(), 1, dst.pos, out) != dst.pos) {
      io_error = true;
      return "cannot write the output";
    }
    written += dst.pos;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const char* base_path = nullptr;
  int arg = 1;
  if (argc > arg + 1 && std::string_view(argv[arg]) == "--base") {
    base_path = argv[arg + 1];
    arg += 2;
  }
  if (argc != arg + 2) {
    std::fprintf(stderr, "usage: zstd_apply [--base BASE] IN OUT\n");
    return 2;
  }
  const char* in_path = argv[arg];
  const char* out_path = argv[arg + 1];

  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  std::vector<char> base;
  if (base_path != nullptr && !ReadWhole(base_path, base)) {
    std::fprintf(stderr, "cannot read %s\n", base_path);
    return 2;
  }
  File in(std::fopen(in_path, "rb"));
  File out(std::fopen(out_path, "wb"));
  if (!in || !out) {
    std::fprintf(stderr, "cannot open %s or %s\n", in_path, out_path);
    return 2;
  }
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, kWindowLogMax);
  if (base_path != nullptr) ZSTD_DCtx_refPrefix(dctx.get(), base.data(), base.size());

  unsigned long long written = 0;
  bool io_error = false;
  const char* failure = Decode(dctx.get(), in.get(), out.get(), written, io_error);
  if (failure == nullptr && std::fflush(out.get()) != 0) {
    failure = "cannot write the output";
    io_error = true;
  }
  out.reset();
  LARGE_INTEGER end;
  QueryPerformanceCounter(&end);
  if (failure != nullptr) {
    std::remove(out_path);
    std::fprintf(stderr, "refused: %s\n", failure);
    return io_error ? 2 : 1;
  }
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  std::printf("decoded %llu bytes in %.4f s, peak working set %llu bytes\n", written,
              Seconds(start, end), static_cast<unsigned long long>(memory.PeakWorkingSetSize));
  return 0;
}
