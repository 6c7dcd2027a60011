/*
 * Makes a P-256 key pair in the constructor and uses it through OpenSSL's EVP calls. Sign puts the
 * kind's line in front of the bytes and hands the result to SignUntyped, which hashes and signs in
 * one step; PublicKey gives the half that a verifier needs.
 */
#include "tests/update/TestSigner.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace tolvane::testing {

struct TestSigner::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

TestSigner::TestSigner() : key_(std::make_unique<Key>()) {
  key_->pkey = EVP_EC_gen("P-256");
  if (key_->pkey == nullptr) throw std::runtime_error("cannot make a test key");
}

TestSigner::~TestSigner() = default;

platform::ReleaseKey TestSigner::PublicKey() const {
  // An uncompressed P-256 point is 65 bytes: the marker 0x04, then X and Y of 32 bytes each. The
  // marker is checked and dropped, which leaves 64 bytes for the key.
  unsigned char point[65];
  std::size_t size = 0;
  if (EVP_PKEY_get_octet_string_param(key_->pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point,
                                      sizeof point, &size) != 1 ||
      size != sizeof point || point[0] != 0x04) {
    throw std::runtime_error("cannot read the test key's point");
  }
  platform::ReleaseKey key{};
  std::copy(point + 1, point + 65, key.begin());
  return key;
}

std::string TestSigner::Sign(update::SignedKind kind, const std::string& bytes) const {
  return SignUntyped(std::string(update::SignedKindLine(kind)) + bytes);
}

std::string TestSigner::SignUntyped(const std::string& bytes) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::string der(128, '\0');
  // Goes in as the room in der and comes out as the signature's length, which varies but stays
  // within 72 bytes for P-256; der is then cut to it.
  std::size_t size = der.size();
  const bool ok =
      context && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key_->pkey) == 1 &&
      EVP_DigestSign(context, reinterpret_cast<unsigned char*>(der.data()), &size,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) throw std::runtime_error("cannot sign");
  der.resize(size);
  return der;
}

std::string TestSigner::Sha256Hex(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: the byte 0xAB becomes "ab".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace tolvane::testing
