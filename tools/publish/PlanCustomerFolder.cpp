/*
 * Runs the client's customer-folder step against a folder on this machine and words its decisions
 * for the publisher. PrintCustomerFolderDecisions is the entry: it settles whether there is
 * anything to decide, finds the release's customer folder and reads the keys. PlanCustomerFolder
 * then builds the client's surroundings over the scratch installation and makes one Check call,
 * and FormatCustomerFolderPlan lays out the answer. The installation is shared with the list's
 * run, so this must come after it.
 */
#include "tools/publish/PlanCustomerFolder.h"

#include <cstdio>
#include <filesystem>

#include "fsutil/FileHelpers.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/FixedLocale.h"
#include "tools/publish/LocalFolderSession.h"
#include "tools/publish/PublisherTrust.h"
#include "tools/publish/QuietHost.h"
#include "tools/publish/SystemCrypto.h"
#include "update/CustomerFolder.h"
#include "update/Places.h"
#include "update/RunLog.h"
#include "update/SafeDownload.h"

namespace tolvane::publish {

CustomerFolderPlan PlanCustomerFolder(const std::string& releaseFolder,
                                      const std::string& companyCode,
                                      const std::string& serverFolder, const std::string& running,
                                      const std::vector<platform::ReleaseKey>& keys,
                                      ScratchInstallation& installation) {
  platform::PosixFileSystem& fs = installation.fs();
  // The folder chain is made first, so that the product folder is there to become the current
  // directory even when the list put nothing in it.
  fsutil::MakeDirChain(fs, update::kProductFolder);
  fs.SetCurrentDirectory(update::kProductFolder);
  LocalFolderSession session(releaseFolder);
  const FixedLocale locale;
  // This clock's Sleep returns at once, so a pause taken through it costs the publisher no time.
  SteadyClock clock;
  QuietWindowHost host;
  update::Gauge gauge(host);
  PublisherTrust trust;
  const auto signature = SystemSignature(keys);
  update::SafeDownload download(session, fs, *signature, clock);
  update::RunLog log(fs, clock, update::kRunLog);
  // The step is put together from the locals above, so they are declared before it and outlive the
  // Check call.
  update::CustomerFolder folder(
      {session, fs, clock, locale, trust, *signature, host, gauge, download, log});
  const update::CustomerFolderResult decided = folder.Check(companyCode, serverFolder, running);

  CustomerFolderPlan plan;
  plan.versionFile = update::VersionFileStateText(decided.versionFile);
  if (decided.offer) plan.offered = decided.offer->version;
  // An empty decision is turned into words here, so the printed line never ends in a blank.
  plan.selfUpdate =
      decided.nextBuild.decision.empty() ? "none offered" : decided.nextBuild.decision;
  plan.logo = decided.logo.decision.empty() ? "none" : decided.logo.decision;
  plan.stopFlag = decided.stopFlag;
  return plan;
}

std::string FormatCustomerFolderPlan(const CustomerFolderPlan& plan) {
  return "  version file: " + plan.versionFile + "\n" +
         "  self-update: " + (plan.offered.empty() ? "" : "offers " + plan.offered + ": ") +
         plan.selfUpdate + "\n" + "  logo: " + plan.logo + "\n" +
         "  stop flag: " + (plan.stopFlag ? "SET (the main client gets stop field 999)" : "off") +
         "\n";
}

void PrintCustomerFolderDecisions(const Arguments& args, const std::string& listPath,
                                  const Plan& plan, ScratchInstallation& installation) {
  // Plan::customerFolder holds only for a run whose fetches all succeeded, so a stopped run has no
  // folder to look in.
  if (!plan.stoppedAt.empty()) return;
  const auto code = args.Value("company");
  if (!code) {
    std::printf("(give --company CODE for the self-update and logo decisions)\n");
    return;
  }
  // The customer folder is found from the list's own place: for out/list.txt and code ACME it is
  // out, then kCustomerFolders, then ACME.
  const std::string folder =
      (std::filesystem::path(listPath).parent_path() / update::kCustomerFolders / *code).string();
  const std::string running = args.Value("updater-version").value_or("");
  // The temporary string behind the "of version" text lives until the whole printf call ends, so
  // its c_str() stays valid there.
  std::printf("Customer folder %s, from %s, as a client %s%s decides:\n",
              plan.customerFolder.c_str(), folder.c_str(),
              running.empty() ? "older than every build" : ("of version " + running).c_str(),
              args.Value("key") ? " with release keys" : " without release keys");
  if (!std::filesystem::is_directory(folder)) {
    std::printf("  not in the release: no self-update, no logo change, no stop flag\n");
    return;
  }
  // Without --key the vector stays empty, which stands for a build without release keys.
  std::vector<platform::ReleaseKey> keys;
  if (const auto key = args.Value("key")) keys = ReadPublicKeys(*key);
  const CustomerFolderPlan decided =
      PlanCustomerFolder(folder, *code, plan.serverFolder, running, keys, installation);
  std::fputs(FormatCustomerFolderPlan(decided).c_str(), stdout);
}

}  // namespace tolvane::publish
