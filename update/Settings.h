#pragma once
// The deciphered settings of this build, looked up by name.

#include <string>
#include <vector>

#include "platform/Locale.h"

namespace tolvane::update {

class Settings {
 public:
  explicit Settings(const platform::Locale& locale) : locale_(locale) {}

  // Takes the deciphered settings text; its Name=Value pairs one a line.
  void Load(const std::string& plainText);
  // The value of the first line named `key` (letter case ignored), untrimmed;
  // empty text when there is none.
  std::string Value(const std::string& key) const;
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  const platform::Locale& locale_;
  std::vector<std::string> lines_;
};

}  // namespace tolvane::update
