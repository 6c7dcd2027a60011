/*
 * Feeds the kind's line and then the file's bytes into one running SHA-256, so the digest is that
 * of the two joined, without building a joined copy.
 */
#include "update/SignedKind.h"

#include <memory>

namespace tolvane::update {

std::string_view SignedKindLine(SignedKind kind) {
  switch (kind) {
    case SignedKind::kUpgradeList:
      return "Tolvane upgrade list\n";
    case SignedKind::kCustomerFolder:
      return "Tolvane version file\n";
  }
  // Only a value outside the enumeration gets here.
  return {};
}

std::optional<platform::Sha256Digest> SignedDigest(SignedKind kind, std::string_view bytes,
                                                   const platform::ReleaseSignature& keys) {
  const std::unique_ptr<platform::Sha256> hash = keys.NewSha256();
  if (!hash) return std::nullopt;
  const std::string_view line = SignedKindLine(kind);
  hash->Update(line.data(), line.size());
  hash->Update(bytes.data(), bytes.size());
  return hash->Finish();
}

}  // namespace tolvane::update
