#pragma once
// What a check found, by line of the list it read.

#include <string>
#include <vector>

namespace tolvane::publish {

enum class Severity { kError, kWarning };

struct Finding {
  int line = 0;  // 0: the list as a whole
  Severity severity = Severity::kError;
  std::string message;
};

bool HasErrors(const std::vector<Finding>& findings);

// "NAME:LINE: error: MESSAGE", one a line, then a count.
std::string FormatFindings(const std::vector<Finding>& findings, const std::string& listName);

}  // namespace tolvane::publish
