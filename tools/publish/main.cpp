// tolvane-publish: writes, checks and lays out a Tolvane release. See README,
// "Publishing a release".

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/publish/Commands.h"
#include "tools/publish/PublishError.h"

namespace {

constexpr const char* kUsage =
    "usage: tolvane-publish COMMAND ...\n"
    "  gen RELEASE MAPPING --tz ZONE [--time-format F] [--codepage N]\n"
    "      [--key release-key.pem --serial N] [--out LIST] [--manifest FILE]\n"
    "  lint LIST [--time-format F] [--codepage N]\n"
    "  verify ftp://HOST[:PORT] [--user U] [--password P | --password-file F]\n"
    "      [--company CODE] [--key release-key.pub.pem] [--deep] [--time-format F]\n"
    "  diff OLD.manifest NEW.manifest [--release RELEASE --bump-stamps]\n"
    "  plan LIST (--install FOLDER | --listing FILE) --tz ZONE [--company CODE]\n"
    "      [--time-format F]\n"
    "  stage RELEASE OUT [--list LIST] [--company CODE ...]\n";

struct Command {
  const char* name;
  int (*run)(const tolvane::publish::CommandArgs&);
};

const Command kCommands[] = {
    {"gen", tolvane::publish::GenCommand},       {"lint", tolvane::publish::LintCommand},
    {"verify", tolvane::publish::VerifyCommand}, {"diff", tolvane::publish::DiffCommand},
    {"plan", tolvane::publish::PlanCommand},     {"stage", tolvane::publish::StageCommand},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const Command& command : kCommands) {
    if (command.name != std::string(argv[1])) continue;
    try {
      return command.run(args);
    } catch (const tolvane::publish::PublishError& e) {
      std::fprintf(stderr, "tolvane-publish %s: %s\n", command.name, e.what());
      return 2;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tolvane-publish %s: failed: %s\n", command.name, e.what());
      return 2;
    }
  }
  std::fprintf(stderr, "tolvane-publish: unknown command '%s'\n%s", argv[1], kUsage);
  return 2;
}
