#pragma once
// What plan adds after the list: the client's own customer-folder step
// (update::CustomerFolder) run over the release's customer folder, in the
// installation the list has just been run over, so the publisher sees the
// self-update and logo decisions a client would make before anything goes up.

#include <string>
#include <vector>

#include "platform/ReleaseSignature.h"
#include "tools/publish/Arguments.h"
#include "tools/publish/Plan.h"
#include "tools/publish/ScratchInstallation.h"

namespace tolvane::publish {

struct CustomerFolderPlan {
  std::string versionFile;  // how the version file was found
  std::string offered;      // the version it offers; "" for none
  std::string selfUpdate;   // the next build's decision
  std::string logo;         // the logo's decision
  bool stopFlag = false;
};

// `releaseFolder`: the release's customer folder on this machine; `serverFolder`:
// the folder the client looks in it below (Plan::customerFolder's base); `running`:
// the installed updater's version ("": older than every build); `keys`: the
// release keys of the clients' build (none: a build without keys).
CustomerFolderPlan PlanCustomerFolder(const std::string& releaseFolder,
                                      const std::string& companyCode,
                                      const std::string& serverFolder, const std::string& running,
                                      const std::vector<platform::ReleaseKey>& keys,
                                      ScratchInstallation& installation);

std::string FormatCustomerFolderPlan(const CustomerFolderPlan& plan);

// plan's part after the list: with --company, the decisions over the release's
// customer folder beside `listPath` (Tessaline/CompanyCode/<code>/), as a client of
// --updater-version with the release keys of --key would make them.
void PrintCustomerFolderDecisions(const Arguments& args, const std::string& listPath,
                                  const Plan& plan, ScratchInstallation& installation);

}  // namespace tolvane::publish
