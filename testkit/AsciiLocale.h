#pragma once
// A locale for native tests and fuzzers, the same on every machine.

#include <string>

#include "platform/Locale.h"

namespace tolvane::testing {

// Letter case ignored for ASCII letters only; the time words are the test's.
class AsciiLocale : public platform::Locale {
 public:
  bool EqualIgnoringCase(const std::string& a, const std::string& b) const override;
  platform::TimeWords Time() const override { return words; }
  platform::TimeWords words;
};

}  // namespace tolvane::testing
