// plan: what a client with a given installation would do with a list.

#include <cstdio>

#include "tools/publish/Arguments.h"
#include "tools/publish/ClientLocale.h"
#include "tools/publish/Commands.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/Plan.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/ZoneClock.h"

namespace tolvane::publish {

int PlanCommand(const CommandArgs& commandArgs) {
  std::set<std::string> valued = {"install", "listing", "tz", "company"};
  valued.insert(kClientLocaleOptions.begin(), kClientLocaleOptions.end());
  const Arguments args(commandArgs, valued, {});
  args.ExpectPositional(1, 1);
  const auto install = args.Value("install");
  const auto listing = args.Value("listing");
  if (install.has_value() == listing.has_value()) {
    throw PublishError(
        "give the installation as --install FOLDER (standing for C:\\) or as "
        "--listing FILE");
  }
  const ZoneClock zone(args.Required("tz"));
  const ClientLocale locale = ClientLocaleFrom(args);
  const std::string list = ReadFileBytes(args.Positional()[0]);

  // Stamps are read and written in the clients' zone, as on their machines.
  const ScopedTimeZone clients(zone.name());
  ScratchInstallation installation;
  if (install) {
    installation.CopyFolders(*install, FoldersOfList(list));
  } else {
    installation.FromListing(ReadFileBytes(*listing), *listing);
  }
  const Plan plan =
      PlanRun(list, installation, locale.format.Words(), args.Value("company").value_or(""));
  std::fputs(FormatPlan(plan).c_str(), stdout);
  bool fails = !plan.stoppedAt.empty();
  for (const PlannedFetch& f : plan.fetches) fails = fails || f.folderMissing;
  return fails ? 1 : 0;
}

}  // namespace tolvane::publish
