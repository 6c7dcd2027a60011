// diff: the previous release's manifest against the new one's.

#include <cstdio>

#include "tools/publish/Arguments.h"
#include "tools/publish/Commands.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/ListReading.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Subcommands.h"
#include "tools/publish/ReleaseDiff.h"

namespace tolvane::publish {

// Exits 0 when no change is hidden from clients or the stamps were bumped, and 1 when one stays
// unseen and no bump was asked for, so a script can stop there. The first argument is the older
// manifest, the second the newer one: swapped, the added files would count as removed and get
// DFILE rows.
int DiffCommand(const CommandArgs& commandArgs) {
  const Arguments args = ArgumentsFor("diff", commandArgs);
  args.ExpectPositional(2, 2);
  if (args.Flag("bump-stamps") && !args.Value("release")) {
    throw PublishError("--bump-stamps needs --release, the folder the new manifest was made from");
  }
  const std::string& oldPath = args.Positional()[0];
  const std::string& newPath = args.Positional()[1];
  const Manifest before = ParseManifest(ReadFileBytes(oldPath), oldPath);
  const Manifest after = ParseManifest(ReadFileBytes(newPath), newPath);
  PrintNotes(FormChanges(before.form, after.form));
  const ReleaseDiff diff = DiffManifests(before.entries, after.entries);

  // The rows alone on standard output, to be added to the mapping file.
  std::fputs(DfileRows(diff.removed).c_str(), stdout);
  std::fprintf(stderr, "%zu added, %zu changed, %zu removed (DFILE rows above)\n",
               diff.added.size(), diff.changed.size(), diff.removed.size());
  if (diff.unseen.empty()) return 0;

  for (const ManifestEntry& e : diff.unseen) {
    std::fprintf(stderr, "%s: content changed, size and stamp did not: clients never fetch it\n",
                 e.serverPath.c_str());
  }
  if (!args.Flag("bump-stamps")) {
    std::fprintf(stderr, "run again with --release RELEASE --bump-stamps, then gen again\n");
    return 1;
  }
  // The check at the top has made sure that --release has a value once the flag is set, so the
  // dereference holds. The manifests compared here keep their old stamps, hence the call for
  // another gen.
  BumpStamps(*args.Value("release"), diff.unseen);
  std::fprintf(stderr, "moved %zu stamps two seconds on: run gen again\n", diff.unseen.size());
  return 0;
}

}  // namespace tolvane::publish
