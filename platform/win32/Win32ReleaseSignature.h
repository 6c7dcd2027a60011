#pragma once
// Release signatures with Windows' CNG (bcrypt): SHA-256, and ECDSA P-256
// verification with each release key imported as a public key blob.

#include <vector>

#include "platform/ReleaseSignature.h"

namespace tolvane::platform {

class Win32ReleaseSignature : public ReleaseSignature {
 public:
  explicit Win32ReleaseSignature(std::vector<ReleaseKey> keys);

  bool HasReleaseKey() const override;
  std::unique_ptr<Sha256> NewSha256() const override;
  bool Verifies(const Sha256Digest& digest, std::string_view der) const override;

 private:
  std::vector<ReleaseKey> keys_;
};

}  // namespace tolvane::platform
