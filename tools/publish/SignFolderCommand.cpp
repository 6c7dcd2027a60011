// sign-folder: one customer folder's version file, alone, outside a whole release.

#include <cstdio>

#include "tools/publish/Arguments.h"
#include "tools/publish/Commands.h"
#include "tools/publish/Subcommands.h"
#include "tools/publish/CustomerVersionFile.h"
#include "update/ReleaseCheck.h"

namespace tolvane::publish {

int SignFolderCommand(const CommandArgs& commandArgs) {
  const Arguments args = ArgumentsFor("sign-folder", commandArgs);
  args.ExpectPositional(1, 1);
  // Three states: empty means the option was not given, which is passed on as something other than
  // "off".
  std::optional<bool> stopFlag;
  if (const auto value = args.Value("stop-flag")) {
    if (*value != "on" && *value != "off") throw UsageError("--stop-flag takes on or off");
    stopFlag = *value == "on";
  }
  // 0 stands for no --serial, which is why a typed 0 is refused below.
  std::uint64_t serial = 0;
  if (const auto value = args.Value("serial")) {
    const auto parsed = update::ParseSerial(*value);
    if (!parsed || *parsed == 0) throw UsageError("--serial takes a decimal number from 1 on");
    serial = *parsed;
  }
  // Without a key the old signature would have to go: that is said, never assumed.
  if (!args.Value("key") && !args.Flag("unsigned")) {
    throw UsageError(
        "no --key: give the release key to sign vercheck.txt, or --unsigned to write it "
        "unsigned (and remove its old signature); nothing was changed");
  }
  CustomerVersionFile made = MakeCustomerVersionFile(args.Positional()[0], stopFlag, serial);
  // The key can be empty here only when --unsigned was given; with both options the key is still
  // passed on.
  WriteCustomerVersionFile(made, args.Value("key"));
  // Warnings are printed once the file is written; they go to stderr and leave the exit code 0.
  for (const std::string& w : made.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  std::printf("wrote %s\n", DescribeVersionFile(made).c_str());
  return 0;
}

}  // namespace tolvane::publish
