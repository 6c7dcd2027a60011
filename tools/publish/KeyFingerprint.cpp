#include "tools/publish/KeyFingerprint.h"

#include "tools/publish/SystemCrypto.h"

namespace tolvane::publish {

namespace {

// SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING { 04 X Y } }, up to
// the point: the same 27 bytes for every P-256 key (RFC 5480).
constexpr unsigned char kP256PublicKeyPrefix[] = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
    0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

}  // namespace

std::string ReleaseKeyFingerprint(const platform::ReleaseKey& point) {
  std::string der(reinterpret_cast<const char*>(kP256PublicKeyPrefix), sizeof kP256PublicKeyPrefix);
  der.append(reinterpret_cast<const char*>(point.data()), point.size());
  return HexDigest(BytesSha256(der));
}

}  // namespace tolvane::publish
