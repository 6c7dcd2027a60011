#pragma once
// Signing a release where the private key is: gen on the build machine writes the
// list with its SHA256 and SERIAL lines and the version files unsigned, and a
// signing request naming them (SigningRequest.h); `sign` on the offline machine
// signs exactly what the request names, each file checked against its digest and
// each signature checked as clients check it before any is written.

#include <optional>
#include <string>
#include <vector>

#include "platform/ReleaseSignature.h"
#include "tools/publish/CustomerVersionFile.h"
#include "tools/publish/SigningRequest.h"

namespace tolvane::publish {

// The one public key of `publicKeyFile`, the one the release will be signed with.
// PublishError when the file holds several (name the one you sign with) or none.
platform::ReleaseKey OfflineSigningKey(const std::string& publicKeyFile);

// The request for a release gen is about to write: the list at `listPath` with
// `listText`, and each customer folder's version file. PublishError, before
// anything is written, when the list lies outside the release folder or a version
// file names no customer (clients with release keys would take nothing from it).
SigningRequest MakeSigningRequest(const std::string& releaseRoot, const std::string& listPath,
                                  const std::string& listText,
                                  const std::vector<CustomerVersionFile>& versionFiles,
                                  const platform::ReleaseKey& key);

// Writes the request, or (nothing given) removes one an earlier gen left: its
// digests would name files this release no longer has.
void WriteOrClearSigningRequest(const std::string& releaseRoot,
                                const std::optional<SigningRequest>& request);

struct SignedFile {
  std::string hostPath;   // the file; its signature is hostPath + ".sig"
  std::string kindWords;  // "upgrade list"
  std::string sha256;
  std::string about;  // what the file says, for the signer's eye: "SERIAL 13, 42 files"
};

// Signs every file `requestFile` names with `privateKeyFile`, and only those.
// PublishError, before any signature is written, when the key is not the one the
// request names, a file is missing or differs from its digest, a version file is
// not named vercheck.txt, or a signature does not verify as clients check it.
std::vector<SignedFile> SignRequestedFiles(const std::string& requestFile,
                                           const std::string& privateKeyFile);

}  // namespace tolvane::publish
