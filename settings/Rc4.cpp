/*
 * Key setup shuffles a table of 256 entries, and Apply keeps shuffling it to draw one key-stream
 * byte for each data byte. The position carries over between calls, so data may come in pieces but
 * only in order. Applying the same key from a fresh object restores the data.
 */
#include "settings/Rc4.h"

#include <stdexcept>
#include <utility>

#include "settings/Wipe.h"

namespace tolvane::settings {

Rc4::Rc4(const std::uint8_t* key, std::size_t keySize) {
  if (keySize == 0) throw std::invalid_argument("RC4 needs a key of at least one byte");
  for (int n = 0; n < 256; ++n) state_[n] = static_cast<std::uint8_t>(n);
  std::uint8_t j = 0;
  for (int n = 0; n < 256; ++n) {
    // The cast keeps j within the table by wrapping modulo 256, and a shorter key is repeated.
    j = static_cast<std::uint8_t>(j + state_[n] + key[static_cast<std::size_t>(n) % keySize]);
    std::swap(state_[n], state_[j]);
  }
  for (int n = 0; n < 256; ++n) initialState_[n] = state_[n];
  keyed_ = true;
}

Rc4::~Rc4() { Wipe(); }

void Rc4::Apply(std::uint8_t* data, std::size_t size) {
  for (std::size_t n = 0; n < size; ++n) {
    i_ = static_cast<std::uint8_t>(i_ + 1);
    j_ = static_cast<std::uint8_t>(j_ + state_[i_]);
    std::swap(state_[i_], state_[j_]);
    data[n] ^= state_[static_cast<std::uint8_t>(state_[i_] + state_[j_])];
  }
}

void Rc4::Wipe() {
  SecureFill(state_, sizeof state_, 0xFF);
  SecureFill(initialState_, sizeof initialState_, 0xFF);
  i_ = 0;
  j_ = 0;
  keyed_ = false;
}

}  // namespace tolvane::settings
