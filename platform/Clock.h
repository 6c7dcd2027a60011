#pragma once
// Today's local date, a monotonic clock for pacing work, and a pause for the
// windowless copy mode.

#include <chrono>
#include <cstdint>

namespace tolvane::platform {

struct LocalDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

struct LocalTime {
  LocalDate date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDate Today() const = 0;
  // The local date and time of day, for the run's log.
  virtual LocalTime LocalNow() const = 0;
  // A clock that never goes back, for deciding when the window is served next.
  virtual std::chrono::steady_clock::time_point MonotonicNow() const = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

}  // namespace tolvane::platform
