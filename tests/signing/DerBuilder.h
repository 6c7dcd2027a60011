#pragma once
// Builds ECDSA signature encodings for the tests: the DER form of a pair (r, s), and
// the ways of getting it wrong that the strict reader must refuse.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::testing {

using Scalar = std::array<std::uint8_t, 32>;

// n, the order of P-256's group, and the scalars around it.
Scalar Order();
Scalar OrderMinus(std::uint8_t k);
Scalar OrderPlus(std::uint8_t k);
Scalar Small(std::uint8_t value);

// An element with a short-form length.
std::string Tlv(std::uint8_t tag, const std::string& contents);
// The contents of a DER INTEGER for a non-negative value: no needless leading zero,
// one zero byte in front when the top bit is set.
std::string IntegerContents(const Scalar& value);
// SEQUENCE { INTEGER r, INTEGER s }.
std::string Signature(const Scalar& r, const Scalar& s);

// r and s of a signature that Signature() could have made; the test fails otherwise.
struct Pair {
  Scalar r{};
  Scalar s{};
};
Pair PairOf(const std::string& der);

struct Encoding {
  std::string name;
  std::string der;
};
// Every way below of encoding (r, s) wrongly, or of carrying a value out of range
// in their place: each must be refused.
std::vector<Encoding> MalformedEncodings(const Scalar& r, const Scalar& s);

std::string FromHex(const std::string& hex);
std::string ToHex(const std::string& bytes);

}  // namespace tolvane::testing
