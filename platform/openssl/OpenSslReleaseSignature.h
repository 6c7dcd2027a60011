#pragma once
// Release signatures with OpenSSL's libcrypto (EVP): SHA-256, and ECDSA P-256
// verification under each release key. The portable implementation, used natively.

#include <vector>

#include "platform/ReleaseSignature.h"

namespace tolvane::platform {

class OpenSslReleaseSignature : public ReleaseSignature {
 public:
  explicit OpenSslReleaseSignature(std::vector<ReleaseKey> keys);

  bool HasReleaseKey() const override;
  std::unique_ptr<Sha256> NewSha256() const override;
  bool Verifies(const Sha256Digest& digest, std::string_view der) const override;

 private:
  std::vector<ReleaseKey> keys_;
};

}  // namespace tolvane::platform
