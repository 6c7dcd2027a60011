#pragma once
// The customer folder's version file as a build takes it: without release keys
// its version, read back from a local copy; with them only a file whose
// signature verifies as a version file's, signed for this customer, with a
// serial not below the one taken before.

#include <optional>
#include <string>

#include "update/CustomerFiles.h"
#include "update/VersionFile.h"

namespace tolvane::update {

// How the version file was found.
enum class VersionFileState {
  kNotFetched,      // no such file, too large, or the download failed
  kRead,            // a build without release keys read it
  kSigned,          // its signature verifies as a version file's
  kUnsigned,        // no signature beside it
  kSignatureFails,  // the signature does not verify as a version file's
  kOtherCustomer,   // signed, but for another customer code or for none
  kNotNewer,        // signed, but without a serial, or older than the one taken before
};

// The state in a few words, for the run's readers: the publisher's verify and plan.
const char* VersionFileStateText(VersionFileState state);

class VersionFileFetch {
 public:
  explicit VersionFileFetch(const CustomerFolderServices& services)
      : s_(services), files_(services) {}

  // Without keys: vercheck.txt fetched into the working folder, its version read
  // back, the file deleted.
  std::optional<VersionFile> Plain(VersionFileState& state);
  // With keys: the version file whose signature verifies as a version file's,
  // signed for `companyCode`, with a serial not below the one taken before (kept
  // in the release state); nothing (and the reason logged) otherwise.
  std::optional<VersionFile> Signed(const std::string& companyCode, VersionFileState& state);

 private:
  // Why the signed version file's serial must not be taken; keeps it otherwise.
  std::optional<std::string> SerialRefusal(const VersionFile& file, const std::string& text);

  CustomerFolderServices s_;
  CustomerFiles files_;
};

}  // namespace tolvane::update
