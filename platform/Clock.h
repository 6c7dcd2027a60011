#pragma once
// Today's local date, and a pause for the windowless copy mode.

#include <cstdint>

namespace tolvane::platform {

struct LocalDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDate Today() const = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

}  // namespace tolvane::platform
