#pragma once
// The case rules of a plain English locale, enough for names made of ASCII.

#include <cctype>

#include "platform/Locale.h"

namespace tolvane::settings::testing {

class AsciiLocale : public platform::Locale {
 public:
  bool EqualIgnoringCase(const std::string& a, const std::string& b) const override {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    }
    return true;
  }
  platform::TimeWords Time() const override { return {}; }
};

}  // namespace tolvane::settings::testing
