#pragma once
// Every subcommand of tolvane-publish with its one usage text: the tool's own
// usage, "<command> --help" and the message after a wrong command line all print
// from here.

#include <optional>
#include <string>
#include <vector>

#include "tools/publish/Commands.h"

namespace tolvane::publish {

struct Subcommand {
  std::string name;
  int (*run)(const CommandArgs&);
  // The command line after "tolvane-publish"; continuation lines start with blanks.
  std::string synopsis;
  std::string summary;  // what it does, in a line or two
};

const std::vector<Subcommand>& Subcommands();
std::optional<Subcommand> FindSubcommand(const std::string& name);

// "usage: tolvane-publish ..." for one subcommand, and what it does.
std::string SubcommandUsage(const Subcommand& command);
// Every subcommand's command line.
std::string ToolUsage();

}  // namespace tolvane::publish
