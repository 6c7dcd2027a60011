/*
 * Hashes a byte stream in blocks of 64: Update gathers input in buffer_ and hands each full block
 * to Block, which folds it into h_. Finish sends its padding through Update too, reads the digest
 * out of h_ and wipes the object. That wipe leaves zeros instead of the starting values, so an
 * object serves for one message only.
 */
#include "settings/Sha1.h"

#include "settings/Wipe.h"

namespace tolvane::settings {
namespace {

// n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined.
std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

Sha1::Sha1() : h_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}, buffer_{} {}

Sha1::~Sha1() { Wipe(); }

void Sha1::Wipe() {
  SecureFill(h_, sizeof h_, 0);
  SecureFill(buffer_, sizeof buffer_, 0);
  buffered_ = 0;
  totalBytes_ = 0;
}

void Sha1::Update(std::string_view bytes) {
  Update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void Sha1::Update(const std::uint8_t* data, std::size_t size) {
  totalBytes_ += size;
  while (size > 0) {
    // With an empty buffer, 100 bytes go in as 64, which run through Block, and 36, which wait.
    std::size_t take = 64 - buffered_;
    if (take > size) take = size;
    for (std::size_t i = 0; i < take; ++i) buffer_[buffered_ + i] = data[i];
    buffered_ += take;
    data += take;
    size -= take;
    if (buffered_ == 64) {
      Block(buffer_);
      buffered_ = 0;
    }
  }
}

Sha1::Digest Sha1::Finish() {
  // Taken before the padding, because the Update calls below raise totalBytes_ too.
  const std::uint64_t bitLength = totalBytes_ * 8;
  const std::uint8_t pad = 0x80;
  Update(&pad, 1);
  // Zeros run until 8 bytes of a block are left for the length. A 3-byte message takes 52 of them;
  // one of 60 bytes fills its block and needs another.
  const std::uint8_t zero = 0;
  while (buffered_ != 56) Update(&zero, 1);
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bitLength >> (56 - 8 * i));
  Update(length, 8);

  Digest digest{};
  for (int i = 0; i < 5; ++i) {
    for (int b = 0; b < 4; ++b)
      digest[4 * i + b] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * b));
  }
  Wipe();
  return digest;
}

void Sha1::Block(const std::uint8_t* block) {
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
           (std::uint32_t{block[4 * t + 2]} << 8) | std::uint32_t{block[4 * t + 3]};
  }
  for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

  std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const std::uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
  // The first 16 words are the message itself, which may be a passphrase.
  SecureFill(w, sizeof w, 0);
}

}  // namespace tolvane::settings
