#pragma once
// A subcommand's command line: positional arguments, "--name value" (or
// "--name=value") options and "--name" flags.

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvane::publish {

class Arguments {
 public:
  // PublishError for an option that is not in `valued` or `flags`, or a valued
  // option without its value.
  Arguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
            const std::set<std::string>& flags);

  std::optional<std::string> Value(const std::string& name) const;
  std::string Required(const std::string& name) const;
  bool Flag(const std::string& name) const { return flags_.count(name) != 0; }
  const std::vector<std::string>& Positional() const { return positional_; }
  // PublishError unless there are between `least` and `most` positional arguments.
  void ExpectPositional(std::size_t least, std::size_t most, const std::string& usage) const;

 private:
  std::vector<std::pair<std::string, std::string>> values_;
  std::set<std::string> flags_;
  std::vector<std::string> positional_;
};

// An integer option's value; PublishError when it is not one.
int IntegerValue(const std::string& name, const std::string& text);

}  // namespace tolvane::publish
