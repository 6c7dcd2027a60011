#pragma once
// Every subcommand of tolvane-publish with its options, in one table: each
// command's parser accepts exactly the options its entry names (ArgumentsFor), and
// its usage ("<command> --help", the tool's own usage, the message after a wrong
// command line) is made from the same entry, so no option is accepted that the
// usage does not show.

#include <optional>
#include <string>
#include <vector>

#include "tools/publish/Arguments.h"
#include "tools/publish/Commands.h"

namespace tolvane::publish {

struct CommandOption {
  std::string name;   // "tz", without the dashes
  std::string value;  // what its value stands for ("ZONE"); empty: a flag
  std::string help;   // one line
};

// How a group of options shows in the command line.
enum class Shown {
  kRequired,      // --tz ZONE
  kOptional,      // [--key FILE --serial N]: each optional, given together
  kOneOf,         // [--password P | --password-file F]
  kExactlyOneOf,  // (--install FOLDER | --listing FILE)
};

struct OptionGroup {
  Shown shown;
  std::vector<CommandOption> options;
};

struct Subcommand {
  std::string name;
  int (*run)(const CommandArgs&);
  std::string operands;  // the positional arguments, "RELEASE MAPPING"
  std::vector<OptionGroup> groups;
  std::string summary;  // what it does, in a line or two
};

const std::vector<Subcommand>& Subcommands();
std::optional<Subcommand> FindSubcommand(const std::string& name);

// The command line of a subcommand after "tolvane-publish", made from its entry,
// wrapped for `lead` columns before it; continuation lines start with four blanks.
std::string Synopsis(const Subcommand& command, std::size_t lead = 0);

// "usage: tolvane-publish ...", what it does, and a line for each option.
std::string SubcommandUsage(const Subcommand& command);
// Every subcommand's command line.
std::string ToolUsage();

// The command line of the named subcommand, parsed with exactly the options of its
// entry (see Arguments for what it raises).
Arguments ArgumentsFor(const std::string& command, const CommandArgs& args);

}  // namespace tolvane::publish
