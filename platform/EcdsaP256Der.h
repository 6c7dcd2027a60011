#pragma once
// The DER form of an ECDSA P-256 signature, read strictly. Shared by every
// implementation of the release signature check, so that all of them accept exactly
// the same encodings, and free of any system call so that it can be fuzzed alone.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvane::platform {

// r and s as 32-byte big-endian numbers.
struct EcdsaP256Signature {
  std::array<std::uint8_t, 32> r{};
  std::array<std::uint8_t, 32> s{};
};

// r and s when `der` is exactly SEQUENCE { INTEGER r, INTEGER s } in DER with
// 0 < r, s < n (the order of P-256's group), and nothing else. Refused: any other
// tag, a length in long form (every such length here is below 128, so a long form
// is never minimal), a length that runs past the end or leaves bytes over, an
// integer that is empty, negative, longer than 33 bytes or has a leading zero byte
// it does not need, and bytes after the sequence.
std::optional<EcdsaP256Signature> ParseEcdsaP256Der(std::string_view der);

}  // namespace tolvane::platform
