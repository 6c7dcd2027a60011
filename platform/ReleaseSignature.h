#pragma once
// Release signatures: the SHA-256 digest of a downloaded file, and whether the
// publisher's signature over it verifies under one of the release keys built into
// the program. A signature is ECDSA P-256 over the file's SHA-256, DER-encoded, as
// `openssl dgst -sha256 -sign KEY -out FILE.sig FILE` writes it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace tolvane::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A P-256 public key as its uncompressed point: X then Y, 32 bytes each, big-endian.
using ReleaseKey = std::array<std::uint8_t, 64>;

// SHA-256 over data fed in blocks of any size.
class Sha256 {
 public:
  virtual ~Sha256() = default;
  virtual void Update(const void* data, std::size_t size) = 0;
  // The digest of everything fed since the start or the last Finish; the object then
  // starts over. Empty when the system failed to compute it.
  virtual std::optional<Sha256Digest> Finish() = 0;
};

class ReleaseSignature {
 public:
  virtual ~ReleaseSignature() = default;
  // False for a build without release keys, which has nothing to check against.
  virtual bool HasReleaseKey() const = 0;
  virtual std::unique_ptr<Sha256> NewSha256() const = 0;
  // True when `der` is a strict DER signature (see EcdsaP256Der.h) over `digest` by
  // one of the release keys. Anything else, however malformed, is false.
  virtual bool Verifies(const Sha256Digest& digest, std::string_view der) const = 0;
};

}  // namespace tolvane::platform
