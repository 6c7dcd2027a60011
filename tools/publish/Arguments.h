#pragma once
// A subcommand's command line: positional arguments, "--name value" (or
// "--name=value") options and "--name" flags. "--help" or "-h" anywhere an option
// may stand asks for the subcommand's usage instead of running it.

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/publish/PublishError.h"

namespace tolvane::publish {

// A command line the subcommand cannot take: the caller shows the message and the
// subcommand's usage.
class UsageError : public PublishError {
 public:
  using PublishError::PublishError;
};

// "--help" or "-h" was given. Carries every option the subcommand's parser
// accepts, so that its usage can be checked against them.
class HelpRequested : public std::exception {
 public:
  explicit HelpRequested(std::set<std::string> options) : options_(std::move(options)) {}
  const char* what() const noexcept override { return "help requested"; }
  const std::set<std::string>& options() const { return options_; }

 private:
  std::set<std::string> options_;
};

class Arguments {
 public:
  // HelpRequested when asked for help (even beside a wrong option); otherwise
  // UsageError for an option that is not in `valued` or `flags`, or a valued
  // option without its value.
  Arguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
            const std::set<std::string>& flags);

  std::optional<std::string> Value(const std::string& name) const;
  // UsageError when the option is not given.
  std::string Required(const std::string& name) const;
  bool Flag(const std::string& name) const { return flags_.count(name) != 0; }
  const std::vector<std::string>& Positional() const { return positional_; }
  // UsageError unless there are between `least` and `most` positional arguments.
  void ExpectPositional(std::size_t least, std::size_t most) const;

 private:
  std::vector<std::pair<std::string, std::string>> values_;
  std::set<std::string> flags_;
  std::vector<std::string> positional_;
};

// An integer option's value; PublishError when it is not one.
int IntegerValue(const std::string& name, const std::string& text);

}  // namespace tolvane::publish
