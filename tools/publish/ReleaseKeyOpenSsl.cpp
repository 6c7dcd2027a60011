/*
 * Reads P-256 keys from PEM files and signs with them through libcrypto. Both private-key
 * functions load the key with ReadPrivateKey, and both ways to a public key end in PointOf, which
 * gives the raw coordinates. Keys are held by KeyPtr, while BIOs, big numbers and digest contexts
 * are freed by hand, so their release comes before the throw that reports a failed result. The
 * OpenSSL error queue is emptied after use, because it belongs to the thread and old entries could
 * confuse a later call.
 */
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "tools/publish/PublishError.h"
#include "tools/publish/ReleaseKey.h"

namespace tolvane::publish {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// The type is checked before the group name, since a key of another type has no such curve.
// "prime256v1" is OpenSSL's name for P-256.
bool IsP256(EVP_PKEY* key) {
  char group[64] = {};
  std::size_t length = 0;
  return EVP_PKEY_is_a(key, "EC") == 1 &&
         EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                        &length) == 1 &&
         std::strcmp(group, "prime256v1") == 0;
}

KeyPtr ReadPrivateKey(const std::string& file) {
  BIO* bio = BIO_new_file(file.c_str(), "r");
  if (bio == nullptr) throw PublishError(file + ": cannot be read");
  KeyPtr key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  ERR_clear_error();
  if (!key || !IsP256(key.get())) {
    throw PublishError(file +
                       ": not a P-256 private key (openssl ecparam -name prime256v1 -genkey)");
  }
  return key;
}

// Gives X in bytes 0 to 31 and Y in bytes 32 to 63, both big-endian.
platform::ReleaseKey PointOf(EVP_PKEY* key, const std::string& file) {
  BIGNUM* x = nullptr;
  BIGNUM* y = nullptr;
  platform::ReleaseKey point{};
  // BN_bn2binpad pads on the left to 32 bytes. A coordinate that needs just 31 bytes gets a
  // leading 00; without it Y's digits would be misaligned.
  const bool ok = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &x) == 1 &&
                  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y) == 1 &&
                  BN_bn2binpad(x, point.data(), 32) == 32 &&
                  BN_bn2binpad(y, point.data() + 32, 32) == 32;
  // BN_free accepts null, so this also covers a failure before x or y was set.
  BN_free(x);
  BN_free(y);
  if (!ok) throw PublishError(file + ": its public point cannot be read");
  return point;
}

}  // namespace

std::string SignWithPrivateKey(const std::string& privateKeyFile, update::SignedKind kind,
                               const std::string& bytes) {
  const KeyPtr key = ReadPrivateKey(privateKeyFile);
  // The kind's line comes first, so that the signature never verifies as another kind.
  const std::string data = std::string(update::SignedKindLine(kind)) + bytes;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::size_t size = 0;
  std::string signature;
  // With a null output buffer, EVP_DigestSign signs nothing and puts the largest possible
  // signature size in `size`.
  bool ok = context != nullptr &&
            EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
            EVP_DigestSign(context, nullptr, &size,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  if (ok) {
    signature.resize(size);
    ok = EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                        reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    // A DER-encoded ECDSA signature varies in length. For P-256 the buffer may be 72 bytes and the
    // signature 70; the second resize cuts off the unused tail.
    signature.resize(size);
  }
  EVP_MD_CTX_free(context);
  ERR_clear_error();
  if (!ok) throw PublishError(privateKeyFile + ": signing failed");
  return signature;
}

platform::ReleaseKey PublicPointOfPrivateKey(const std::string& privateKeyFile) {
  const KeyPtr key = ReadPrivateKey(privateKeyFile);
  return PointOf(key.get(), privateKeyFile);
}

std::vector<platform::ReleaseKey> ReadPublicKeys(const std::string& publicKeyFile) {
  std::ifstream in(publicKeyFile, std::ios::binary);
  if (!in) throw PublishError(publicKeyFile + ": cannot be read");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The text is searched before parsing, and the shared ending matches "PRIVATE KEY-----" as well
  // as "EC PRIVATE KEY-----" and "ENCRYPTED PRIVATE KEY-----".
  if (text.find("PRIVATE KEY-----") != std::string::npos) {
    throw PublishError(publicKeyFile +
                       ": holds a private key; give the public key (release-key.pub.pem)");
  }
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  std::vector<platform::ReleaseKey> keys;
  // Successive reads continue where the last one stopped in the BIO, and null ends the loop.
  // Reaching the end of the text also queues an OpenSSL error, which is cleared below.
  while (EVP_PKEY* raw = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr)) {
    const KeyPtr key(raw);
    if (!IsP256(key.get())) {
      BIO_free(bio);
      throw PublishError(publicKeyFile + ": key " + std::to_string(keys.size() + 1) +
                         " is not a P-256 public key");
    }
    keys.push_back(PointOf(key.get(), publicKeyFile));
  }
  BIO_free(bio);
  ERR_clear_error();
  if (keys.empty()) throw PublishError(publicKeyFile + ": holds no public key");
  return keys;
}

}  // namespace tolvane::publish
