/*
 * Decides whether a set of findings holds an error and renders the set as text in the order given;
 * warnings alone do not count as errors.
 */
#include "tools/publish/Findings.h"

#include <algorithm>

namespace tolvane::publish {

bool HasErrors(const std::vector<Finding>& findings) {
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& f) { return f.severity == Severity::kError; });
}

std::string FormatFindings(const std::vector<Finding>& findings, const std::string& listName) {
  std::string text;
  int errors = 0;
  for (const Finding& f : findings) {
    const bool error = f.severity == Severity::kError;
    errors += error ? 1 : 0;
    text += listName + (f.line > 0 ? ":" + std::to_string(f.line) : std::string()) + ": " +
            (error ? "error: " : "warning: ") + f.message + "\n";
  }
  text += std::to_string(errors) + " errors, " + std::to_string(findings.size() - errors) +
          " warnings\n";
  return text;
}

}  // namespace tolvane::publish
