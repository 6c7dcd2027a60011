#pragma once
// The customer folder on the server, visited at every hand-off: the stop flag,
// the version file, the self-update (update/NextBuild.h) and the customer's logo
// (update/Logo.h).

#include <optional>
#include <string>

#include "update/CustomerFiles.h"
#include "update/Logo.h"
#include "update/NextBuild.h"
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

struct CustomerFolderResult {
  bool entered = false;
  VersionFileState versionFile = VersionFileState::kNotFetched;
  // What the build took from the version file: without keys its version only,
  // with keys every field, and only when signed.
  std::optional<VersionFile> offer;
  // Without release keys: a non-empty stop flag file is there. With them: the
  // signed version file says StopFlag=1.
  bool stopFlag = false;
  NextBuildOutcome nextBuild;
  LogoOutcome logo;
};

// Every failure here is silent and only means that its check has no effect.
//
// A build with release keys acts on the customer folder only through the signed
// version file: the stop flag is its StopFlag, a next build is fetched only as it
// vouches for it, and a logo only of the kind it vouches for. Without a valid
// signed version file nothing changes and the stop flag counts as not set.
//
// A build without keys takes the stop flag file, the version file's Tolvane line,
// a next build up to kMaxNextBuildSize and every logo kind up to kMaxLogoSize,
// each logo at most once a day.
class CustomerFolder {
 public:
  explicit CustomerFolder(const CustomerFolderServices& services)
      : s_(services), files_(services) {}

  // `companyCode` as set (blank: nothing is checked); the folder is
  // `serverFolder` + "/CompanyCode/" + the code, joined as they are. `version` is
  // the running build's, compared as text with the version file's.
  CustomerFolderResult Check(const std::string& companyCode, const std::string& serverFolder,
                             const std::string& version);

 private:
  bool Enter(const std::string& serverFolder, const std::string& companyCode);
  // Without keys: vercheck.txt fetched into the working folder, its version read
  // back, the file deleted.
  std::optional<VersionFile> FetchVersionFile(VersionFileState& state);
  // With keys: the version file whose signature verifies as a version file's,
  // signed for `companyCode`, with a serial not below the one taken before (kept
  // in the release state); nothing (and the reason logged) otherwise.
  std::optional<VersionFile> FetchSignedVersionFile(const std::string& companyCode,
                                                    VersionFileState& state);
  // Why the signed version file's serial must not be taken; keeps it otherwise.
  std::optional<std::string> SerialRefusal(const VersionFile& file, const std::string& text);

  CustomerFolderServices s_;
  CustomerFiles files_;
};

}  // namespace tolvane::update
