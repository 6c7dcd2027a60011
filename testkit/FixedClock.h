#pragma once
// A clock for native tests: a fixed date and time of day, a monotonic clock that
// moves only as far as the test says, and sleeps that are recorded, not taken.

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/Clock.h"

namespace tolvane::testing {

class FixedClock : public platform::Clock {
 public:
  explicit FixedClock(platform::LocalDate today = {2024, 3, 7}) : today_(today) {}
  platform::LocalDate Today() const override { return today_; }
  platform::LocalTime LocalNow() const override { return {today_, 9, 30, 0, 0}; }
  // Moves on by `step` at every reading (nothing by default).
  std::chrono::steady_clock::time_point MonotonicNow() const override {
    now_ += step;
    return now_;
  }
  std::chrono::steady_clock::duration step{};
  void Sleep(std::uint32_t milliseconds) override { slept.push_back(milliseconds); }
  void SetToday(platform::LocalDate today) { today_ = today; }
  std::vector<std::uint32_t> slept;

 private:
  platform::LocalDate today_;
  mutable std::chrono::steady_clock::time_point now_{};
};

}  // namespace tolvane::testing
