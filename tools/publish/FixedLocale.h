#pragma once
// The clients' locale as far as the tool reads their files: ASCII letters compared
// without regard to case, and the time words of their time format.

#include <string>

#include "platform/Locale.h"
#include "update/Convert.h"

namespace tolvane::publish {

class FixedLocale : public platform::Locale {
 public:
  explicit FixedLocale(platform::TimeWords words = {}) : words_(std::move(words)) {}
  bool EqualIgnoringCase(const std::string& a, const std::string& b) const override {
    return update::UpperAscii(a) == update::UpperAscii(b);
  }
  platform::TimeWords Time() const override { return words_; }

 private:
  platform::TimeWords words_;
};

}  // namespace tolvane::publish
