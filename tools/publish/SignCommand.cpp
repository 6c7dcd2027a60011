// sign: on the offline machine, the files a signing request names, signed with the
// release key, and nothing else.

#include <cstdio>

#include "tools/publish/Arguments.h"
#include "tools/publish/Commands.h"
#include "tools/publish/OfflineSigning.h"
#include "tools/publish/Subcommands.h"

namespace tolvane::publish {

int SignCommand(const CommandArgs& commandArgs) {
  const Arguments args = ArgumentsFor("sign", commandArgs);
  args.ExpectPositional(1, 1);
  const auto key = args.Value("key");
  if (!key) throw UsageError("sign needs --key, the release's private key");
  const std::string& request = args.Positional()[0];
  for (const SignedFile& file : SignRequestedFiles(request, *key)) {
    std::printf("signed %s (%s, %s; SHA-256 %s)\n", file.hostPath.c_str(), file.kindWords.c_str(),
                file.about.c_str(), file.sha256.c_str());
  }
  std::printf(
      "Copy the .sig files back beside their files in the release folder, then stage it.\n");
  return 0;
}

}  // namespace tolvane::publish
