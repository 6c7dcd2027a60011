/*
 * Hashes data and checks signatures over the digests against a list of release keys. The CNG
 * functions come from a table filled once by Functions(), and Provider holds the algorithm handle
 * that both jobs need. A caller feeds a CngSha256, takes its digest, and passes that with a DER
 * signature to Verifies, which tries the keys in turn. Failures surface as an empty optional or
 * false.
 */
#include "platform/win32/Win32ReleaseSignature.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/EcdsaP256Der.h"
#include "platform/win32/SystemFunction.h"

namespace tolvane::platform {

namespace {

// Negative NTSTATUS values are warnings or errors; zero and positive ones count as success here.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// CNG, looked up on first use: only builds with release keys hash or verify. A
// function that cannot be found fails its caller's check, never passes it.
struct Cng {
  // Must stay the first member: the pointers below are initialised from it in declaration order.
  SystemFunctions dll{L"bcrypt.dll"};
  decltype(&BCryptOpenAlgorithmProvider) openAlgorithmProvider =
      TOLVANE_FIND_FUNCTION(dll, BCryptOpenAlgorithmProvider);
  decltype(&BCryptCloseAlgorithmProvider) closeAlgorithmProvider =
      TOLVANE_FIND_FUNCTION(dll, BCryptCloseAlgorithmProvider);
  decltype(&BCryptGetProperty) getProperty = TOLVANE_FIND_FUNCTION(dll, BCryptGetProperty);
  decltype(&BCryptCreateHash) createHash = TOLVANE_FIND_FUNCTION(dll, BCryptCreateHash);
  decltype(&BCryptHashData) hashData = TOLVANE_FIND_FUNCTION(dll, BCryptHashData);
  decltype(&BCryptFinishHash) finishHash = TOLVANE_FIND_FUNCTION(dll, BCryptFinishHash);
  decltype(&BCryptDestroyHash) destroyHash = TOLVANE_FIND_FUNCTION(dll, BCryptDestroyHash);
  decltype(&BCryptImportKeyPair) importKeyPair = TOLVANE_FIND_FUNCTION(dll, BCryptImportKeyPair);
  decltype(&BCryptVerifySignature) verifySignature =
      TOLVANE_FIND_FUNCTION(dll, BCryptVerifySignature);
  decltype(&BCryptDestroyKey) destroyKey = TOLVANE_FIND_FUNCTION(dll, BCryptDestroyKey);

  bool Complete() const { return dll.Complete(); }
};

const Cng& Functions() {
  // Built on the first call and shared from then on; C++ makes this initialisation happen once
  // even with several threads.
  static const Cng cng;
  return cng;
}

// Owns one algorithm handle. When the functions are incomplete or the open fails, get() returns
// null, which users must check before going on.
class Provider {
 public:
  explicit Provider(LPCWSTR algorithm) {
    if (!Functions().Complete() ||
        !Succeeded(Functions().openAlgorithmProvider(&handle_, algorithm, nullptr, 0)))
      handle_ = nullptr;
  }
  ~Provider() {
    if (handle_) Functions().closeAlgorithmProvider(handle_, 0);
  }
  // A copy would close the same handle twice.
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// A reusable hash: Finish hands out the digest and starts over, so the next Update begins a new
// message. The destructor body destroys the hash before the members it depends on, object_ and
// provider_, go away.
class CngSha256 : public Sha256 {
 public:
  CngSha256() : provider_(BCRYPT_SHA256_ALGORITHM) {
    DWORD objectSize = 0;
    ULONG got = 0;
    // CNG says how much working memory a hash needs. If the query fails, object_ stays empty and
    // Start refuses to create a hash.
    if (provider_.get() && Succeeded(Functions().getProperty(provider_.get(), BCRYPT_OBJECT_LENGTH,
                                                             reinterpret_cast<PUCHAR>(&objectSize),
                                                             sizeof objectSize, &got, 0)))
      object_.resize(objectSize);
    Start();
  }
  ~CngSha256() override { Stop(); }

  void Update(const void* data, std::size_t size) override {
    const auto* bytes = static_cast<const UCHAR*>(data);
    while (ok_ && size > 0) {
      // CNG takes a 32-bit length, so larger input goes in parts: 5368709120 bytes become
      // 4294967295 and then 1073741825. The first failure ends the loop.
      const ULONG part =
          static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
      ok_ = Succeeded(Functions().hashData(hash_, const_cast<PUCHAR>(bytes), part, 0));
      bytes += part;
      size -= part;
    }
  }

  std::optional<Sha256Digest> Finish() override {
    Sha256Digest digest{};
    // Taken before Start sets ok_ anew, so an earlier failed Update still yields no digest.
    const bool done = ok_ && Succeeded(Functions().finishHash(
                                 hash_, digest.data(), static_cast<ULONG>(digest.size()), 0));
    // A finished CNG hash takes no more data: start a fresh one.
    Stop();
    Start();
    if (!done) return std::nullopt;
    return digest;
  }

 private:
  void Start() {
    ok_ = provider_.get() && !object_.empty() &&
          Succeeded(Functions().createHash(provider_.get(), &hash_, object_.data(),
                                           static_cast<ULONG>(object_.size()), nullptr, 0, 0));
    if (!ok_) hash_ = nullptr;
  }
  void Stop() {
    if (hash_) Functions().destroyHash(hash_);
    hash_ = nullptr;
  }

  Provider provider_;
  // The hash's working memory; it must not move or be freed while hash_ exists.
  std::vector<UCHAR> object_;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  // Goes false when creating or feeding the hash fails, and stays so until the next Start.
  bool ok_ = false;
};

bool VerifiesUnder(BCRYPT_ALG_HANDLE ecdsa, const ReleaseKey& key, const Sha256Digest& digest,
                   const std::array<UCHAR, 64>& rs) {
  // The blob is the 8-byte header followed directly by the key's bytes, 72 in all.
  std::array<UCHAR, sizeof(BCRYPT_ECCKEY_BLOB) + 64> blob{};
  BCRYPT_ECCKEY_BLOB header{};
  header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  header.cbKey = 32;
  std::memcpy(blob.data(), &header, sizeof header);
  std::copy(key.begin(), key.end(), blob.begin() + sizeof header);

  BCRYPT_KEY_HANDLE handle = nullptr;
  if (!Succeeded(Functions().importKeyPair(ecdsa, nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle,
                                           blob.data(), static_cast<ULONG>(blob.size()), 0)))
    return false;
  const NTSTATUS status = Functions().verifySignature(
      handle, nullptr, const_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
      const_cast<PUCHAR>(rs.data()), static_cast<ULONG>(rs.size()), 0);
  Functions().destroyKey(handle);
  // Stricter than Succeeded: a positive status does not count as a match.
  return status == 0;  // STATUS_SUCCESS; a bad signature is STATUS_INVALID_SIGNATURE
}

}  // namespace

Win32ReleaseSignature::Win32ReleaseSignature(std::vector<ReleaseKey> keys)
    : keys_(std::move(keys)) {}

bool Win32ReleaseSignature::HasReleaseKey() const { return !keys_.empty(); }

std::unique_ptr<Sha256> Win32ReleaseSignature::NewSha256() const {
  return std::make_unique<CngSha256>();
}

// Returns true as soon as one key accepts the signature. A signature that does not parse, an empty
// key list or a missing provider gives false.
bool Win32ReleaseSignature::Verifies(const Sha256Digest& digest, std::string_view der) const {
  const std::optional<EcdsaP256Signature> signature = ParseEcdsaP256Der(der);
  if (!signature || keys_.empty()) return false;
  // CNG takes the signature as r || s, 32 bytes each.
  std::array<UCHAR, 64> rs{};
  std::copy(signature->r.begin(), signature->r.end(), rs.begin());
  std::copy(signature->s.begin(), signature->s.end(), rs.begin() + 32);

  // Opened once and shared by the attempts with each key.
  const Provider ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!ecdsa.get()) return false;
  return std::any_of(keys_.begin(), keys_.end(), [&](const ReleaseKey& key) {
    return VerifiesUnder(ecdsa.get(), key, digest, rs);
  });
}

}  // namespace tolvane::platform
