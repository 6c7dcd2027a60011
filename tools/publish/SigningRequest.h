#pragma once
// What the offline machine is to sign: a release written on the build machine
// without the private key (gen --sign-offline) names each file that needs a
// release signature, its kind and its SHA-256, with the public key the builds
// carry. `sign` signs exactly those files and nothing else, and `stage` checks
// their signatures against that key before anything goes up.
//
// RELEASE/signing-request.txt, UTF-8 text, line by line:
//   # tolvane-publish signing request ...     a comment
//   #:request-format=1
//   #:release-key-sha256=<fingerprint>       as keygen prints it
//   #:release-key=<128 hex digits>           the public point (X then Y), never a private key
//   upgrade-list<TAB>Tessaline/UpGradeList.Txt<TAB><sha256>
//   version-file<TAB>Tessaline/CompanyCode/C001/vercheck.txt<TAB><sha256>
// Paths are relative to the request's own folder, with "/".

#include <string>
#include <vector>

#include "platform/ReleaseSignature.h"
#include "update/SignedKind.h"

namespace tolvane::publish {

struct SigningItem {
  update::SignedKind kind = update::SignedKind::kUpgradeList;
  std::string path;  // relative to the request's folder, "/"-separated
  platform::Sha256Digest sha256{};
};

struct SigningRequest {
  platform::ReleaseKey key{};  // the public point the signatures must verify under
  std::vector<SigningItem> items;
};

inline constexpr const char* kSigningRequestName = "signing-request.txt";
inline constexpr int kSigningRequestFormat = 1;

// Where gen writes the request of a release, and where stage and sign look for it.
std::string SigningRequestPath(const std::string& releaseRoot);

std::string SigningRequestText(const SigningRequest& request);

// PublishError naming the file and line for anything else than the format above:
// an unknown kind or format, a digest or key that is not hexadecimal, a fingerprint
// that is not the key's, a path that is absolute or climbs out with "..", the same
// path twice, and a request that names nothing.
SigningRequest ParseSigningRequest(const std::string& text, const std::string& fileName);

// The item's file on this machine, beside the request.
std::string SigningItemHostPath(const std::string& requestFile, const SigningItem& item);

// "upgrade list", "version file".
std::string KindWords(update::SignedKind kind);

}  // namespace tolvane::publish
