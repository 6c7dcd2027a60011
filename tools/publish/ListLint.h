#pragma once
// Checks of an upgrade list for what would go wrong on the clients: lines they
// ignore, rows whose fields shift or cannot be read in their locale, stamps that
// never match, rows before any folder, paths outside the product folder.

#include <string>
#include <vector>

#include "platform/Locale.h"
#include "tools/publish/Findings.h"

namespace tolvane::publish {

struct LintOptions {
  platform::TimeWords words;  // the clients' time words
  int codePage = 1252;        // the clients' code page
};

std::vector<Finding> LintList(const std::string& text, const LintOptions& options);

}  // namespace tolvane::publish
