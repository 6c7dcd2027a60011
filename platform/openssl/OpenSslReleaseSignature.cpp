/*
 * Computes SHA-256 digests and checks ECDSA signatures over them through OpenSSL's EVP interface.
 * A caller feeds bytes to an object from NewSha256, takes the digest with Finish and gives it to
 * Verifies along with the DER signature, which is tried under one key after another until one
 * fits. An OpenSSL failure comes out as a missing digest or as false, not as an exception.
 */
#include "platform/openssl/OpenSslReleaseSignature.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <utility>

#include "platform/EcdsaP256Der.h"

namespace tolvane::platform {

namespace {

class EvpSha256 : public Sha256 {
 public:
  EvpSha256() : context_(EVP_MD_CTX_new()) { Start(); }
  ~EvpSha256() override { EVP_MD_CTX_free(context_); }
  EvpSha256(const EvpSha256&) = delete;
  EvpSha256& operator=(const EvpSha256&) = delete;

  void Update(const void* data, std::size_t size) override {
    // After one failed call ok_ stays false, so Finish gives nothing rather than the digest of
    // part of the data.
    if (ok_ && size > 0) ok_ = EVP_DigestUpdate(context_, data, size) == 1;
  }

  std::optional<Sha256Digest> Finish() override {
    Sha256Digest digest{};
    unsigned int size = 0;
    const bool done =
        ok_ && EVP_DigestFinal_ex(context_, digest.data(), &size) == 1 && size == digest.size();
    // Starts afresh whatever the outcome, so the object can hash another input and an earlier
    // failure does not stick.
    Start();
    if (!done) return std::nullopt;
    return digest;
  }

 private:
  void Start() { ok_ = context_ && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1; }

  EVP_MD_CTX* context_;
  bool ok_ = false;
};

// The key as OpenSSL's EVP_PKEY, or null when it is not a point on P-256.
EVP_PKEY* PublicKeyFrom(const ReleaseKey& key) {
  unsigned char point[1 + 64];
  point[0] = 0x04;  // uncompressed
  // The point is the 0x04 byte, then X and Y of 32 bytes each, so a key must not be longer than 64
  // bytes.
  std::copy(key.begin(), key.end(), point + 1);
  char group[] = "prime256v1";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
      OSSL_PARAM_construct_end()};
  // Stays null when a step fails; otherwise the caller owns the key and must free it.
  EVP_PKEY* pkey = nullptr;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  if (context && EVP_PKEY_fromdata_init(context) == 1)
    EVP_PKEY_fromdata(context, &pkey, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(params));
  EVP_PKEY_CTX_free(context);
  return pkey;
}

bool VerifiesUnder(const ReleaseKey& key, const Sha256Digest& digest, std::string_view der) {
  EVP_PKEY* pkey = PublicKeyFrom(key);
  if (!pkey) return false;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(pkey, nullptr);
  // EVP_PKEY_verify returns 1 for a match, 0 for a mismatch and a negative number for an error, so
  // a plain non-zero test would accept errors.
  const bool good = context && EVP_PKEY_verify_init(context) == 1 &&
                    EVP_PKEY_verify(context, reinterpret_cast<const unsigned char*>(der.data()),
                                    der.size(), digest.data(), digest.size()) == 1;
  EVP_PKEY_CTX_free(context);
  EVP_PKEY_free(pkey);
  return good;
}

}  // namespace

OpenSslReleaseSignature::OpenSslReleaseSignature(std::vector<ReleaseKey> keys)
    : keys_(std::move(keys)) {}

bool OpenSslReleaseSignature::HasReleaseKey() const { return !keys_.empty(); }

std::unique_ptr<Sha256> OpenSslReleaseSignature::NewSha256() const {
  return std::make_unique<EvpSha256>();
}

bool OpenSslReleaseSignature::Verifies(const Sha256Digest& digest, std::string_view der) const {
  // Only what our own strict reader accepts reaches OpenSSL, so that this build and
  // the Windows one take exactly the same encodings.
  if (!ParseEcdsaP256Der(der)) return false;
  // With no keys any_of gives false, so nothing verifies.
  return std::any_of(keys_.begin(), keys_.end(),
                     [&](const ReleaseKey& key) { return VerifiesUnder(key, digest, der); });
}

}  // namespace tolvane::platform
