#pragma once
// The local calendar and plain sleeping, from Windows.

#include "platform/Clock.h"

namespace tolvane::platform {

class Win32Clock : public Clock {
 public:
  LocalDate Today() const override;
  LocalTime LocalNow() const override;
  std::chrono::steady_clock::time_point MonotonicNow() const override {
    return std::chrono::steady_clock::now();
  }
  void Sleep(std::uint32_t milliseconds) override;
};

}  // namespace tolvane::platform
