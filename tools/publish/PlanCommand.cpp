// plan: what a client with a given installation would do with a list.

#include <cstdio>

#include "tools/publish/Arguments.h"
#include "tools/publish/ClientLocale.h"
#include "tools/publish/Commands.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/ListReading.h"
#include "tools/publish/Plan.h"
#include "tools/publish/PlanCustomerFolder.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Subcommands.h"
#include "tools/publish/ZoneClock.h"

namespace tolvane::publish {

// Traces one run of a list for the publisher and turns the outcome into an exit status. The list
// is read first, since the locale, the notes and the folders to copy are taken from it. Then the
// clients' zone is put in force, the scratch installation is filled, and PlanRun changes that
// installation as it goes. The customer-folder step comes last because it works on what PlanRun
// left behind.
int PlanCommand(const CommandArgs& commandArgs) {
  const Arguments args = ArgumentsFor("plan", commandArgs);
  args.ExpectPositional(1, 1);
  const auto install = args.Value("install");
  const auto listing = args.Value("listing");
  // Equal has_value() results mean both options or neither, so this one test refuses both cases.
  if (install.has_value() == listing.has_value()) {
    throw PublishError(
        "give the installation as --install FOLDER (standing for C:\\) or as "
        "--listing FILE");
  }
  const std::string listPath = args.Positional()[0];
  const std::string list = ReadFileBytes(listPath);
  const auto manifest = ManifestOfList(args, listPath);
  ListReading reading = ReadingOf(args, manifest, list, listPath);
  const ZoneClock zone(
      TimeZoneFrom(args, manifest ? manifest->manifest.form : ListForm{}, reading.notes));
  PrintNotes(reading.notes);
  const ClientLocale& locale = reading.locale;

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
  PrintCustomerFolderDecisions(args, listPath, plan, installation);
  bool fails = !plan.stoppedAt.empty();
  // A fetch with no folder to go into fails the command even when the client would not stop, so
  // scripts see status 1.
  for (const PlannedFetch& f : plan.fetches) fails = fails || f.folderMissing;
  return fails ? 1 : 0;
}

}  // namespace tolvane::publish
