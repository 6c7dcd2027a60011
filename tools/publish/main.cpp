// tolvane-publish: writes, checks and lays out a Tolvane release. See
// docs/publishing.md.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#ifndef TOLVANE_PUBLISH_VERSION
#error "TOLVANE_PUBLISH_VERSION must name the sources' version"
#endif

#include "tools/publish/Arguments.h"
#include "tools/publish/Manifest.h"
#include "tools/publish/SigningRequest.h"
#include "tools/publish/ProjectDefaults.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Subcommands.h"

int main(int argc, char** argv) {
  const std::string first = argc < 2 ? "" : argv[1];
  if (first == "--version") {
    // Which tool wrote a release, and the formats it writes and reads.
    std::printf("tolvane-publish %s (manifest format %d, signing request format %d)\n",
                TOLVANE_PUBLISH_VERSION, tolvane::publish::kManifestFormat,
                tolvane::publish::kSigningRequestFormat);
    return 0;
  }
  if (first == "--help" || first == "-h") {
    std::fputs(tolvane::publish::ToolUsage().c_str(), stdout);
    return 0;
  }
  const auto command = tolvane::publish::FindSubcommand(first);
  if (!command) {
    if (argc >= 2) std::fprintf(stderr, "tolvane-publish: unknown command '%s'\n", argv[1]);
    std::fputs(tolvane::publish::ToolUsage().c_str(), stderr);
    return 2;
  }
  const std::vector<std::string> given(argv + 2, argv + argc);
  const char* name = command->name.c_str();
  try {
    return command->run(tolvane::publish::WithProjectDefaults(*command, given));
  } catch (const tolvane::publish::HelpRequested&) {
    std::fputs(tolvane::publish::SubcommandUsage(*command).c_str(), stdout);
    return 0;
  } catch (const tolvane::publish::UsageError& e) {
    std::fprintf(stderr, "tolvane-publish %s: %s\n%s", name, e.what(),
                 tolvane::publish::SubcommandUsage(*command).c_str());
    return 2;
  } catch (const tolvane::publish::PublishError& e) {
    std::fprintf(stderr, "tolvane-publish %s: %s\n", name, e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tolvane-publish %s: failed: %s\n", name, e.what());
    return 2;
  }
}
