#pragma once
// Splitting a Windows command line into arguments. A backslash is an ordinary
// character, so a quoted folder that ends in one ("C:\Ombrix\") is one argument,
// backslash included, rather than a closing quote escaped.

#include <string>
#include <vector>

namespace tolvane::app {

// The arguments after the program's own name. Blanks and control characters
// (bytes 1 to 32) separate arguments; double quotes group what lies between them
// and are dropped; no other character is special (a backslash is an ordinary
// character). A pair of quotes where an argument would begin is skipped. The list
// ends at the first argument that comes out empty (a lone quote at the end).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The first argument, or an empty text when there is none.
std::string FirstArgument(const std::string& commandLine);

// Exactly "copy", byte for byte: the first argument that selects the copy mode.
bool IsCopyMode(const std::vector<std::string>& arguments);

}  // namespace tolvane::app
