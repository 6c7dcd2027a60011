// release: one release from a project file: the live state read, then diff, gen,
// stage, the upload and verify, stopping at the first problem with what to do.
// Every step is the command of the same name, so each can also be run alone with
// --project.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "net/BlockingFtpClient.h"
#include "net/HttpSession.h"
#include "net/WebAddress.h"
#include "platform/curl/CurlHttpClient.h"
#include "tools/publish/Arguments.h"
#include "tools/publish/ClientLocale.h"
#include "tools/publish/Commands.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/ListWriter.h"
#include "tools/publish/Manifest.h"
#include "tools/publish/ProjectDefaults.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Rails.h"
#include "tools/publish/ReleaseDiff.h"
#include "tools/publish/ReleaseProject.h"
#include "tools/publish/ReleaseScan.h"
#include "tools/publish/ReleaseSteps.h"
#include "tools/publish/Subcommands.h"
#include "tools/publish/VerifyReasons.h"
#include "tools/publish/ZoneClock.h"
#include "update/ListFetch.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"

namespace tolvane::publish {

namespace {

namespace fs = std::filesystem;

// gen's command line from the project, for this release.
CommandArgs GenArguments(const ReleaseProject& project, const std::optional<std::uint64_t>& serial,
                         bool unsignedAllowed) {
  CommandArgs args = ProjectArguments("gen", project);
  if (serial) {
    args.push_back("--serial");
    args.push_back(std::to_string(*serial));
  }
  if (unsignedAllowed) args.push_back("--unsigned");
  return args;
}

// What the release folder holds against the last release: the dropped files' DFILE
// rows go into the mapping (clients keep such files otherwise; later releases keep
// the rows for clients that skip one), and changed files whose size and stamp did
// not change have their stamps moved on, so that clients fetch them.
void DiffAgainstLast(const ReleaseProject& project, const CommandArgs& genArgs) {
  const std::string lastStaged = project.StagedOf(project.channel);
  const std::string lastManifest = ManifestBeside(ReleaseListPath(lastStaged));
  if (!fs::is_regular_file(lastManifest)) {
    std::printf("diff: no earlier release in %s: nothing to compare\n", lastStaged.c_str());
    return;
  }
  const Manifest before = ParseManifest(ReadFileBytes(lastManifest), lastManifest);
  const Arguments args = ArgumentsFor("gen", genArgs);
  const ZoneClock zone(args.Required("tz"));
  const ClientLocale locale = ClientLocaleFrom(args);
  const FolderMapping mapping = ParseFolderMapping(ReadFileBytes(project.mapping), project.mapping);
  ListOptions options;
  options.timeFormat = locale.format;
  options.codePage = locale.codePage;
  const GeneratedList now =
      GenerateList(ScanRelease(project.folder, mapping), mapping, zone, options);
  const ReleaseDiff diff = DiffManifests(before.entries, now.manifest);
  std::printf("diff: %zu added, %zu changed, %zu removed since the last release\n",
              diff.added.size(), diff.changed.size(), diff.removed.size());
  if (!diff.unseen.empty()) {
    BumpStamps(project.folder, diff.unseen);
    for (const ManifestEntry& e : diff.unseen) {
      std::printf("diff: %s changed but kept its size and stamp: stamp moved two seconds on\n",
                  e.serverPath.c_str());
    }
  }
  std::string mappingText = ReadFileBytes(project.mapping);
  // A file that is back (after a rollback, or put back by hand) loses the DFILE row
  // an earlier release added for it: clients would delete and fetch it on every run.
  for (const ManifestEntry& e : now.manifest) {
    const std::string row = DfileRows({e});
    const std::size_t at = mappingText.find(row);
    if (at == std::string::npos || (at != 0 && mappingText[at - 1] != '\n')) continue;
    mappingText.erase(at, row.size());
    std::printf("diff: %s is back: its DFILE row is taken out of %s\n", e.serverPath.c_str(),
                project.mapping.c_str());
  }
  std::string added;
  for (const ManifestEntry& e : diff.removed) {
    const std::string row = DfileRows({e});
    if (mappingText.find(row) != std::string::npos) continue;
    added += row;
    std::printf("diff: %s was removed: added to %s as %s", e.serverPath.c_str(),
                project.mapping.c_str(), row.c_str());
  }
  if (!added.empty() && !mappingText.empty() && mappingText.back() != '\n') mappingText += "\n";
  if (mappingText + added != ReadFileBytes(project.mapping)) {
    WriteFileBytes(project.mapping, mappingText + added);
  }
}

}  // namespace

int ReleaseCommand(const CommandArgs& commandArgs) {
  const Arguments args = ArgumentsFor("release", commandArgs);
  args.ExpectPositional(1, 1);
  const ReleaseProject project = LoadReleaseProject(args.Positional()[0]);
  const bool unsignedAllowed = args.Flag("unsigned");
  std::optional<std::uint64_t> givenSerial;
  if (const auto serial = args.Value("serial")) {
    givenSerial = update::ParseSerial(*serial);
    if (!givenSerial) throw UsageError("--serial takes a decimal number of up to 19 digits");
  }

  // What clients took last: the channel's live lists, every channel's staged
  // releases, the last gen.
  LiveState live;
  ReadLiveChannel(project, project.channel, live);
  ReadStagedHistory(project, project.channel, live);
  RequireSigningFor(project, live, unsignedAllowed);
  const bool signing = project.privateKey.has_value();
  std::optional<std::uint64_t> serial;
  if (signing) serial = NextSerial(givenSerial, live.serial, live.serialFrom);
  if (serial) std::printf("serial %llu\n", static_cast<unsigned long long>(*serial));

  const CommandArgs genArgs = GenArguments(project, serial, unsignedAllowed);
  DiffAgainstLast(project, genArgs);
  std::fflush(stdout);
  if (GenCommand(genArgs) != 0) throw PublishError("gen failed (above); nothing was staged");

  PublishToChannel(project, {project.channel, project.folder, false, project.NotesFile()});
  std::printf("released%s%s\n",
              serial ? (" serial " + std::to_string(*serial)).c_str() : " unsigned",
              project.ftp || project.web ? " and verified live" : " (staged only: no server)");
  return 0;
}

}  // namespace tolvane::publish
