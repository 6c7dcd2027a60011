#pragma once
// The user's locale as Windows reports it.

#include "platform/Locale.h"

namespace tolvane::platform {

class Win32Locale : public Locale {
 public:
  bool EqualIgnoringCase(const std::string& a, const std::string& b) const override;
  TimeWords Time() const override;
};

}  // namespace tolvane::platform
