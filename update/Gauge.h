#pragma once
// The progress gauge's model: range and value with the skinned gauge's rules. The
// host draws it; the model asks for a repaint when what it shows changed.

#include <cstdint>

#include "platform/WindowHost.h"

namespace tolvane::update {

class Gauge {
 public:
  explicit Gauge(platform::WindowHost& host) : host_(host) {}

  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  int Value() const { return value_; }

  // Stores any integer exactly, also below MinValue; a Value above it is lowered
  // to it. Always repaints.
  void SetMaxValue(int maxValue);
  // Clamped into the range (to MaxValue when the range is empty); repaints only
  // when the stored value changes.
  void SetValue(int value);
  // A transfer's byte count, which may exceed what the gauge's integer holds.
  void SetValueFromCount(std::int64_t count);
  // Back to 0, then the window handles its pending messages so that it shows at once.
  void Reset();

 private:
  void Paint() { host_.PaintGauge(min_, max_, value_); }

  platform::WindowHost& host_;
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
};

}  // namespace tolvane::update
