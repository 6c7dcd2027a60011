#pragma once
// Everything the update run talks to. The window and the run use these; neither
// owns them.

#include <cstdint>
#include <string>
#include <vector>

#include "net/ReleaseServer.h"
#include "net/ServerChoice.h"
#include "platform/Clock.h"
#include "platform/CodeTrust.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/ReleaseSignature.h"
#include "platform/Shell.h"
#include "platform/WindowHost.h"

namespace tolvane::update {

struct RunServices {
  platform::FileSystem& fs;
  platform::Locale& locale;
  platform::Clock& clock;
  platform::Shell& shell;
  platform::WindowHost& host;
  net::ServerSession& session;  // every login and transfer
  net::ServerProbe& probe;      // the reachability and login probe
  platform::CodeTrust& trust;   // vets a fetched next build before it may run
  // The publisher's release keys; a build without them checks no signature.
  const platform::ReleaseSignature& keys;
  // Where the probe and session above go when the settings name an UpdateUrl (the
  // web server first, then FTP); null: a build that speaks FTP only.
  net::ServerChoice* transports = nullptr;
};

// What this build and this start bring to the run.
struct RunInputs {
  std::vector<std::string> arguments;  // the command line without the program's name
  std::string settingsBlock;           // the Base64 line (and its line break)
  std::string passphrase;
  std::string version = "1.3";  // the running build's, compared with the version file
  // With release keys: the lowest list serial a fresh installation accepts.
  std::uint64_t minimumSerial = 0;
};

}  // namespace tolvane::update
