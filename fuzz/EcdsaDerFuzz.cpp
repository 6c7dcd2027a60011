// The strict reader of ECDSA P-256 signatures in DER. Whatever it accepts must
// encode back to exactly the bytes it was given, and it must accept exactly what
// OpenSSL reads as one signature that OpenSSL writes back the same and whose r and
// s lie between 0 and the group's order, both excluded.
//
// Input: the signature file's bytes.

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/EcdsaP256Der.h"

namespace {

using tolvane::fuzz::Require;
using tolvane::platform::EcdsaP256Signature;
using Scalar = std::array<std::uint8_t, 32>;

// INTEGER: the value's bytes without leading zeros, and one zero byte in front
// when the top bit of the first is set.
std::string IntegerDer(const Scalar& value) {
  std::size_t first = 0;
  while (first + 1 < value.size() && value[first] == 0) ++first;
  std::string contents;
  if (value[first] & 0x80) contents += '\0';
  contents.append(reinterpret_cast<const char*>(value.data()) + first, value.size() - first);
  return std::string{'\x02', static_cast<char>(contents.size())} + contents;
}

std::string SignatureDer(const EcdsaP256Signature& signature) {
  const std::string body = IntegerDer(signature.r) + IntegerDer(signature.s);
  return std::string{'\x30', static_cast<char>(body.size())} + body;
}

const BIGNUM* Order() {
  static EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  return EC_GROUP_get0_order(group);
}

bool InRange(const BIGNUM* value) {
  return !BN_is_negative(value) && !BN_is_zero(value) && BN_cmp(value, Order()) < 0;
}

// OpenSSL's reading, held to the same strictness: one whole signature, written
// back unchanged, with r and s in range.
std::optional<EcdsaP256Signature> OpenSslReading(std::string_view der) {
  const auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* next = start;
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &next, static_cast<long>(der.size()));
  if (sig == nullptr) return std::nullopt;
  std::optional<EcdsaP256Signature> result;
  unsigned char* written = nullptr;
  const int length = i2d_ECDSA_SIG(sig, &written);
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig, &r, &s);
  if (next == start + der.size() && length == static_cast<int>(der.size()) &&
      std::string_view(reinterpret_cast<const char*>(written), der.size()) == der && InRange(r) &&
      InRange(s)) {
    EcdsaP256Signature pair;
    BN_bn2binpad(r, pair.r.data(), static_cast<int>(pair.r.size()));
    BN_bn2binpad(s, pair.s.data(), static_cast<int>(pair.s.size()));
    result = pair;
  }
  OPENSSL_free(written);
  ECDSA_SIG_free(sig);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view der(reinterpret_cast<const char*>(data), size);
  const std::optional<EcdsaP256Signature> ours = tolvane::platform::ParseEcdsaP256Der(der);
  if (ours) {
    Require(SignatureDer(*ours) == der, "an accepted signature encodes back to its bytes");
  }
  const std::optional<EcdsaP256Signature> theirs = OpenSslReading(der);
  Require(ours.has_value() == theirs.has_value(),
          "accepted exactly when OpenSSL reads it strictly");
  if (ours) {
    Require(ours->r == theirs->r && ours->s == theirs->s, "r and s as OpenSSL reads them");
  }
  return 0;
}
