// lint: a hand-written upgrade list checked as clients will read it.

#include <cstdio>

#include "tools/publish/Arguments.h"
#include "tools/publish/ClientLocale.h"
#include "tools/publish/Commands.h"
#include "tools/publish/Subcommands.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/ListLint.h"
#include "tools/publish/ListReading.h"

namespace tolvane::publish {

// Exits 1 when at least one finding is an error, and 0 when there are none or just warnings, so a
// warning does not stop a script.
int LintCommand(const CommandArgs& commandArgs) {
  const Arguments args = ArgumentsFor("lint", commandArgs);
  args.ExpectPositional(1, 1);
  const std::string path = args.Positional()[0];
  const std::string text = ReadFileBytes(path);
  // The locale must be settled before the linter runs: the same bytes can pass with one code page
  // and draw a warning with another.
  const ListReading reading = ReadingOf(args, ManifestOfList(args, path), text, path);
  PrintNotes(reading.notes);
  const std::vector<Finding> findings =
      LintList(text, {reading.locale.format.Words(), reading.locale.codePage});
  std::fputs(FormatFindings(findings, path).c_str(), stdout);
  return HasErrors(findings) ? 1 : 0;
}

}  // namespace tolvane::publish
