#pragma once
// SHA-1 as published in FIPS 180-1.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvane::settings {

class Sha1 {
 public:
  using Digest = std::array<std::uint8_t, 20>;

  Sha1();
  ~Sha1();  // wipes the working state
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void Update(const std::uint8_t* data, std::size_t size);
  void Update(std::string_view bytes);
  // Gives the digest and wipes the working state with zeros.
  Digest Finish();

 private:
  void Block(const std::uint8_t* block);
  void Wipe();

  std::uint32_t h_[5];
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
  std::uint64_t totalBytes_ = 0;
};

}  // namespace tolvane::settings
