/*
 * Sorts a subcommand's words into positional arguments, flags and name/value pairs in one pass of
 * the constructor, then answers queries from those three members. The constructor throws only
 * after the whole line has been read, so a help request late in the line is still seen. Lookups
 * take names without the leading dashes.
 */
#include "tools/publish/Arguments.h"

#include "tools/publish/PublishError.h"

namespace tolvane::publish {

Arguments::Arguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                     const std::set<std::string>& flags) {
  bool help = false;
  std::optional<std::string> error;  // the first one; help still wins over it
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    // A word under three characters or without two leading dashes is positional, so "-", "--" and
    // "-x" all land here.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      positional_.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    if (const std::size_t equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.erase(equals);
    }
    // A flag written with "=" does not match here; unless its name is also in valued, it ends as
    // an unknown option.
    if (flags.count(name) != 0 && !value) {
      flags_.insert(name);
    } else if (valued.count(name) != 0) {
      if (!value) {
        if (i + 1 == args.size()) {
          if (!error) error = "--" + name + " needs a value";
          continue;
        }
        // The next word is taken whatever it looks like: with tz in valued, "--tz --help" gives tz
        // the value "--help" and asks for no help.
        value = args[++i];
      }
      values_.emplace_back(name, *value);
    } else if (!error) {
      error = "unknown option --" + name;
    }
  }
  if (help) {
    std::set<std::string> options = valued;
    options.insert(flags.begin(), flags.end());
    throw HelpRequested(std::move(options));
  }
  if (error) throw UsageError(*error);
}

std::optional<std::string> Arguments::Value(const std::string& name) const {
  std::optional<std::string> found;
  for (const auto& [key, value] : values_) {
    if (key == name) found = value;  // the last one given wins
  }
  return found;
}

std::string Arguments::Required(const std::string& name) const {
  const auto value = Value(name);
  if (!value) throw UsageError("--" + name + " is required");
  return *value;
}

void Arguments::ExpectPositional(std::size_t least, std::size_t most) const {
  const std::size_t given = positional_.size();
  if (given >= least && given <= most) return;
  const std::string expected =
      least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most);
  throw UsageError("expected " + expected + " argument" + (most == 1 ? "" : "s") + ", got " +
                   std::to_string(given));
}

int IntegerValue(const std::string& name, const std::string& text) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // stoi stops at the first character that is no digit, so "949x" leaves used at 3 of 4 and is
  // refused; a number out of int's range throws above and arrives here with used at 0.
  if (used == 0 || used != text.size()) throw PublishError("--" + name + ": not a number: " + text);
  return value;
}

}  // namespace tolvane::publish
