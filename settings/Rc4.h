#pragma once
// The RC4 stream cipher as published: the standard key schedule over 256 entries
// and the key stream from its very first byte (nothing dropped).

#include <cstddef>
#include <cstdint>

namespace tolvane::settings {

class Rc4 {
 public:
  Rc4(const std::uint8_t* key, std::size_t keySize);
  ~Rc4();  // wipes the tables
  Rc4(const Rc4&) = delete;
  Rc4& operator=(const Rc4&) = delete;

  // XORs the data with the next key-stream bytes, in place.
  void Apply(std::uint8_t* data, std::size_t size);
  // Overwrites both state tables with 0xFF and forgets the key.
  void Wipe();
  bool Keyed() const { return keyed_; }

 private:
  std::uint8_t state_[256];
  std::uint8_t initialState_[256];  // the table as key setup left it
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
  bool keyed_ = false;
};

}  // namespace tolvane::settings
