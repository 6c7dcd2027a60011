// sha256_bench [RUNS]: hashes 256 MiB, fed in 1 MiB blocks, through the release
// signature implementation's SHA-256 (OpenSSL natively, CNG in the Windows build)
// and prints the rate of each run. Not a test: nothing fails on the figures.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/ReleaseSignature.h"
#if defined(_WIN32)
#include "platform/win32/Win32ReleaseSignature.h"
using Implementation = tolvane::platform::Win32ReleaseSignature;
constexpr const char* kName = "CNG (bcrypt)";
#else
#include "platform/openssl/OpenSslReleaseSignature.h"
using Implementation = tolvane::platform::OpenSslReleaseSignature;
constexpr const char* kName = "OpenSSL libcrypto";
#endif

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  constexpr std::size_t kBlocks = 256;
  std::vector<std::uint8_t> block(kBlock);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 131 + 7);

  const Implementation signature({});
  std::printf("SHA-256 with %s: %zu MiB in %zu KiB blocks\n", kName, kBlocks * kBlock >> 20,
              kBlock >> 10);
  for (int run = 1; run <= runs; ++run) {
    const auto sha = signature.NewSha256();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kBlocks; ++i) sha->Update(block.data(), block.size());
    const auto digest = sha->Finish();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (!digest) {
      std::printf("run %d: the digest failed\n", run);
      return 1;
    }
    const double megabytes = static_cast<double>(kBlocks * kBlock) / 1e6;
    std::printf("run %d: %.3f s, %.0f MB/s (digest starts %02x%02x%02x%02x)\n", run,
                seconds.count(), megabytes / seconds.count(), (*digest)[0], (*digest)[1],
                (*digest)[2], (*digest)[3]);
  }
  return 0;
}
