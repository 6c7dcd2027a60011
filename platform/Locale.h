#pragma once
// What the user's locale decides: case-insensitive comparison of names and the
// parts of the time of day as the system writes it.

#include <string>

namespace tolvane::platform {

struct TimeWords {
  std::string timeSeparator = ":";
  std::string decimalSeparator = ".";
  std::string amWord = "AM";  // the system's own morning marker
  std::string pmWord = "PM";  // the system's own afternoon marker
};

class Locale {
 public:
  virtual ~Locale() = default;
  // True when the two texts are equal without regard to letter case, by the
  // user's locale rules (CompareStringA with NORM_IGNORECASE on Windows).
  virtual bool EqualIgnoringCase(const std::string& a, const std::string& b) const = 0;
  virtual TimeWords Time() const = 0;
};

}  // namespace tolvane::platform
