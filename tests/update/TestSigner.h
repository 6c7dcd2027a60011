#pragma once
// A throwaway P-256 release key made for one test: signs as the publisher's
// `openssl dgst -sha256 -sign` does. The key lives in memory only.

#include <memory>
#include <string>

#include "platform/ReleaseSignature.h"

namespace tolvane::testing {

class TestSigner {
 public:
  TestSigner();
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  platform::ReleaseKey PublicKey() const;
  // The DER signature over the SHA-256 of `bytes`.
  std::string Sign(const std::string& bytes) const;
  // The lowercase hex SHA-256 of `bytes`, as a SHA256 line carries it.
  static std::string Sha256Hex(const std::string& bytes);

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

}  // namespace tolvane::testing
