// promote and rollback: a staged release published again under a new serial,
// to another channel or in place of the release that followed it. Both read
// the same live state and publish through the same steps as release.

#include <cstdio>
#include <filesystem>
#include <set>

#include "tools/publish/Arguments.h"
#include "tools/publish/Commands.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/Manifest.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Rails.h"
#include "tools/publish/ReleaseProject.h"
#include "tools/publish/ReleaseScan.h"
#include "tools/publish/ReleaseSteps.h"
#include "tools/publish/Republish.h"
#include "tools/publish/Subcommands.h"
#include "update/Convert.h"
#include "update/ReleaseCheck.h"

namespace tolvane::publish {

namespace {

namespace fs = std::filesystem;

std::optional<std::uint64_t> GivenSerial(const Arguments& args) {
  const auto serial = args.Value("serial");
  if (!serial) return std::nullopt;
  const auto parsed = update::ParseSerial(*serial);
  if (!parsed) throw UsageError("--serial takes a decimal number of up to 19 digits");
  return parsed;
}

std::string ChannelWords(const std::string& channel) {
  return channel.empty() ? "the project's servers without a channel" : "channel " + channel;
}

std::vector<ManifestEntry> StagedFiles(const std::string& tree) {
  const std::string manifest = ManifestBeside(ReleaseListPath(tree));
  if (!fs::is_regular_file(manifest)) {
    throw PublishError(manifest + ": missing: the staged release's files are not known");
  }
  return ParseManifest(ReadFileBytes(manifest), manifest).entries;
}

// Local paths as Windows compares them.
std::set<std::string> LocalPaths(const std::vector<ManifestEntry>& entries) {
  std::set<std::string> paths;
  for (const ManifestEntry& e : entries) paths.insert(update::UpperAscii(e.localPath));
  return paths;
}

// The serial a release published again gets on `channel`, and whether it is signed.
std::optional<std::uint64_t> RepublishedSerial(const ReleaseProject& project,
                                               const std::string& channel,
                                               const std::string& source,
                                               const std::optional<std::uint64_t>& given) {
  LiveState live;
  ReadLiveChannel(project, channel, live);
  ReadStagedHistory(project, channel, live);
  const PreviousList staged =
      ReadPreviousList(ReleaseListPath(source), ManifestBeside(ReleaseListPath(source)));
  Take(live, staged.serial, staged.isSigned, "the staged release " + ReleaseListPath(source));
  RequireSigningFor(project, live, false);
  if (!project.privateKey) return std::nullopt;
  return NextSerial(given, live.serial, live.serialFrom);
}

void RequireStaged(const std::string& tree, const std::string& what, const std::string& fix) {
  if (fs::is_regular_file(ReleaseListPath(tree))) return;
  throw PublishError("no " + what + " is staged in " + tree + ": " + fix);
}

}  // namespace

int PromoteCommand(const CommandArgs& commandArgs) {
  const Arguments args = ArgumentsFor("promote", commandArgs);
  args.ExpectPositional(1, 1);
  const ReleaseProject project = LoadReleaseProject(args.Positional()[0]);
  const std::string from = args.Required("from");
  const std::string to = args.Required("to");
  RequireChannelName(from, "--from: ");
  RequireChannelName(to, "--to: ");
  if (from == to) {
    throw PublishError("--from and --to name the same channel: name the channel it goes to");
  }
  const std::string source = project.StagedOf(from);
  RequireStaged(source, "release of channel " + from,
                "release it there first (channel = \"" + from + "\" in the project)");

  const auto serial = RepublishedSerial(project, to, source, GivenSerial(args));
  const std::string tree = project.StagedOf(to) + ".promoted";
  const Republished made = Republish({source, tree, serial, project.privateKey, {}});
  std::printf("promote: serial %llu of channel %s, %zu files with the same digests, to channel %s",
              static_cast<unsigned long long>(made.fromSerial), from.c_str(), made.files,
              to.c_str());
  if (serial) std::printf(" as serial %llu", static_cast<unsigned long long>(*serial));
  std::printf("\n");
  PublishToChannel(project, {to, tree, true, StagedNotes(tree)});
  fs::remove_all(tree);
  std::printf("promoted to channel %s%s\n", to.c_str(),
              project.ftp || project.web ? " and verified live" : " (staged only: no server)");
  return 0;
}

int RollbackCommand(const CommandArgs& commandArgs) {
  const Arguments args = ArgumentsFor("rollback", commandArgs);
  args.ExpectPositional(1, 1);
  const ReleaseProject project = LoadReleaseProject(args.Positional()[0]);
  const std::string channel = args.Value("channel").value_or(project.channel);
  if (!channel.empty()) RequireChannelName(channel, "--channel: ");
  const std::string last = project.StagedOf(channel);
  const std::string previous = last + ".previous";
  RequireStaged(last, "release of " + ChannelWords(channel), "there is nothing to roll back");
  RequireStaged(previous, "release before the last one of " + ChannelWords(channel),
                "rollback goes back one release, and none is kept (after a rollback, or "
                "before a second release); release the files you want instead");

  // What the last release added is deleted; what it removed comes back with the
  // previous release's rows.
  const std::vector<ManifestEntry> lastFiles = StagedFiles(last);
  const std::vector<ManifestEntry> previousFiles = StagedFiles(previous);
  const std::set<std::string> before = LocalPaths(previousFiles);
  const std::set<std::string> after = LocalPaths(lastFiles);
  std::vector<std::string> deletions;
  for (const ManifestEntry& e : lastFiles) {
    if (before.count(update::UpperAscii(e.localPath)) != 0) continue;
    deletions.push_back(e.localPath);
    std::printf("rollback: %s was added by the last release: deleted (DFILE)\n",
                e.serverPath.c_str());
  }
  for (const ManifestEntry& e : previousFiles) {
    if (after.count(update::UpperAscii(e.localPath)) != 0) continue;
    std::printf("rollback: %s was removed by the last release: brought back\n",
                e.serverPath.c_str());
  }

  const auto serial = RepublishedSerial(project, channel, previous, GivenSerial(args));
  const std::string tree = last + ".rollback";
  const Republished made = Republish({previous, tree, serial, project.privateKey, deletions});
  std::printf("rollback: the files of serial %llu (%zu rows) %s on %s\n",
              static_cast<unsigned long long>(made.fromSerial), made.files,
              serial ? ("as serial " + std::to_string(*serial)).c_str() : "unsigned",
              ChannelWords(channel).c_str());
  PublishToChannel(project, {channel, tree, true, StagedNotes(tree)});
  fs::remove_all(tree);
  // The release rolled back is not one to return to: a second rollback is refused
  // rather than bringing it back.
  fs::remove_all(previous);
  std::printf(
      "rolled back%s; clients keep a next build newer than the one offered now (a self-update "
      "only goes up), and the release folder still holds the release rolled back: correct it "
      "before the next release\n",
      project.ftp || project.web ? " and verified live" : " (staged only: no server)");
  return 0;
}

}  // namespace tolvane::publish
