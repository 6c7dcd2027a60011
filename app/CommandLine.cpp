/*
 * Splits a command line in one left-to-right pass: NextArgument reads one argument and returns
 * where the next call resumes, and SplitCommandLine discards the first result and collects the
 * rest.
 */
#include "app/CommandLine.h"

namespace tolvane::app {

namespace {

bool Separates(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Without the unsigned cast, bytes above 127 could compare as negative and count as blanks.
  return byte != 0 && byte <= ' ';
}

// Reads one argument from `at` on; returns the position after it.
std::size_t NextArgument(const std::string& line, std::size_t at, std::string& argument) {
  const std::size_t end = line.size();
  for (;;) {
    while (at < end && Separates(line[at])) ++at;
    if (at + 1 < end && line[at] == '"' && line[at + 1] == '"')
      at += 2;  // an empty pair where an argument would begin
    else
      break;
  }
  argument.clear();
  // Quotes can open in mid-argument, so a"b c"d gives ab cd; a NUL stops the reading even inside
  // quotes.
  while (at < end && line[at] != '\0' && !Separates(line[at])) {
    if (line[at] == '"') {
      ++at;
      while (at < end && line[at] != '\0' && line[at] != '"') argument += line[at++];
      if (at < end && line[at] == '"') ++at;
    } else {
      argument += line[at++];
    }
  }
  return at;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> arguments;
  std::string argument;
  std::size_t at = NextArgument(commandLine, 0, argument);  // the program's own name
  for (;;) {
    at = NextArgument(commandLine, at, argument);
    // At the end of the line or at a NUL, NextArgument gives an empty text, which is the loop's
    // only way out.
    if (argument.empty()) break;
    arguments.push_back(argument);
  }
  return arguments;
}

std::string FirstArgument(const std::string& commandLine) {
  const std::vector<std::string> arguments = SplitCommandLine(commandLine);
  return arguments.empty() ? std::string() : arguments.front();
}

bool IsCopyMode(const std::vector<std::string>& arguments) {
  return !arguments.empty() && arguments.front() == "copy";
}

}  // namespace tolvane::app
