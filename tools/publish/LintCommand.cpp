// lint: a hand-written upgrade list checked as clients will read it.

#include <cstdio>

#include "tools/publish/Arguments.h"
#include "tools/publish/ClientLocale.h"
#include "tools/publish/Commands.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/ListLint.h"

namespace tolvane::publish {

int LintCommand(const CommandArgs& commandArgs) {
  const Arguments args(commandArgs, kClientLocaleOptions, {});
  args.ExpectPositional(1, 1);
  const ClientLocale locale = ClientLocaleFrom(args);
  const std::string path = args.Positional()[0];
  const std::vector<Finding> findings =
      LintList(ReadFileBytes(path), {locale.format.Words(), locale.codePage});
  std::fputs(FormatFindings(findings, path).c_str(), stdout);
  return HasErrors(findings) ? 1 : 0;
}

}  // namespace tolvane::publish
