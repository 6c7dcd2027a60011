#pragma once
// A throwaway P-256 release key made for one test: signs as the publisher's
// `openssl dgst -sha256 -sign` does, over the kind's line and the file's bytes.
// The key lives in memory only.

#include <memory>
#include <string>

#include "platform/ReleaseSignature.h"
#include "update/SignedKind.h"

namespace tolvane::testing {

class TestSigner {
 public:
  TestSigner();
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  platform::ReleaseKey PublicKey() const;
  // The DER signature of a file of this kind: over the SHA-256 of the kind's
  // line, then `bytes`.
  std::string Sign(update::SignedKind kind, const std::string& bytes) const;
  // Over `bytes` alone, as signatures were made before they named a kind.
  std::string SignUntyped(const std::string& bytes) const;
  // The lowercase hex SHA-256 of `bytes`, as a SHA256 line carries it.
  static std::string Sha256Hex(const std::string& bytes);

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

}  // namespace tolvane::testing
