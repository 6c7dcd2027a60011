#pragma once
// The customer folder on the server, visited at every hand-off: the stop flag,
// the version file, the self-update (update/NextBuild.h) and the customer's logo
// (update/Logo.h).

#include <optional>
#include <string>

#include "update/CustomerFiles.h"
#include "update/Logo.h"
#include "update/NextBuild.h"
#include "update/VersionFileFetch.h"
#include "update/VersionFile.h"

namespace tolvane::update {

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
  CustomerFolderServices s_;
  CustomerFiles files_;
};

}  // namespace tolvane::update
