// sign-folder: one customer folder's version file, alone, outside a whole release.

#include <cstdio>

#include "tools/publish/Arguments.h"
#include "tools/publish/Commands.h"
#include "tools/publish/Subcommands.h"
#include "tools/publish/CustomerVersionFile.h"

namespace tolvane::publish {

// Turns the --stop-flag option into three states: "on" is true, "off" is false, and an absent
// option stays empty and is passed on as such. Another word is a UsageError before the version
// file is made. Warnings go to stderr and the result line to stdout.
int SignFolderCommand(const CommandArgs& commandArgs) {
  const Arguments args = ArgumentsFor("sign-folder", commandArgs);
  args.ExpectPositional(1, 1);
  std::optional<bool> stopFlag;
  if (const auto value = args.Value("stop-flag")) {
    if (*value != "on" && *value != "off") throw UsageError("--stop-flag takes on or off");
    stopFlag = *value == "on";
  }
  CustomerVersionFile made = MakeCustomerVersionFile(args.Positional()[0], stopFlag);
  WriteCustomerVersionFile(made, args.Value("key"));
  for (const std::string& w : made.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  std::printf("wrote %s\n", DescribeVersionFile(made).c_str());
  return 0;
}

}  // namespace tolvane::publish
