// keygen: the publisher's release key pair, made once.

#include <cstdio>

#include "tools/publish/Arguments.h"
#include "tools/publish/Commands.h"
#include "tools/publish/Subcommands.h"
#include "tools/publish/ReleaseKeyPair.h"

namespace tolvane::publish {

int KeygenCommand(const CommandArgs& commandArgs) {
  const Arguments args = ArgumentsFor("keygen", commandArgs);
  args.ExpectPositional(1, 1);
  const std::string& prefix = args.Positional()[0];
  // The endings are joined on as plain text: "/offline/release-key" gives
  // "/offline/release-key.pem" and "/offline/release-key.pub.pem". An empty prefix or a final
  // slash would leave files named just ".pem" and ".pub.pem".
  if (prefix.empty() || prefix.back() == '/') {
    throw UsageError("PREFIX names the key files, for example /offline/release-key");
  }
  const std::string privateFile = prefix + ".pem";
  const std::string publicFile = prefix + ".pub.pem";
  // Only file names and the fingerprint pass through this function, so the private key cannot slip
  // into the message below.
  const std::string fingerprint = WriteNewKeyPair(privateFile, publicFile);
  std::printf(
      "wrote %s: the private key, for gen --key; keep it offline and backed up, never on the "
      "build machine\n"
      "wrote %s: the public key, for TOLVANE_RELEASE_KEY_FILE and verify --key\n"
      "public key SHA-256: %s\n",
      privateFile.c_str(), publicFile.c_str(), fingerprint.c_str());
  return 0;
}

}  // namespace tolvane::publish
