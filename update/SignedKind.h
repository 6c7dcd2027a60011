#pragma once
// What a release signature is made for. A signature covers a fixed line naming
// the kind of file, then the file's exact bytes, so that a signature made for one
// kind of file (the upgrade list) never verifies as another (the version file).
// By hand: { printf 'Tolvane upgrade list\n'; cat UpGradeList.Txt; } |
//          openssl dgst -sha256 -sign release-key.pem -out UpGradeList.Txt.sig

#include <optional>
#include <string_view>

#include "platform/ReleaseSignature.h"

namespace tolvane::update {

enum class SignedKind {
  kUpgradeList,     // UpGradeList.Txt
  kCustomerFolder,  // the customer folder's version file, vercheck.txt
};

// The line, with its line feed, that comes before the bytes a signature covers.
std::string_view SignedKindLine(SignedKind kind);

// The SHA-256 a signature of this kind is made over: the kind's line, then
// `bytes`. Nothing when the system's hash is not available.
std::optional<platform::Sha256Digest> SignedDigest(SignedKind kind, std::string_view bytes,
                                                   const platform::ReleaseSignature& keys);

}  // namespace tolvane::update
