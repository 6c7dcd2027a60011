/*
 * Keeps the gauge's value within its range and repaints through the host.
 */
#include "update/Gauge.h"

#include <limits>

namespace tolvane::update {

void Gauge::SetMaxValue(int maxValue) {
  max_ = maxValue;
  if (value_ > max_) value_ = max_;
  Paint();
}

void Gauge::SetValue(int value) {
  if (value < min_) value = min_;
  // The upper bound is applied last, so it wins when the maximum lies below the minimum.
  if (value > max_) value = max_;
  if (value == value_) return;
  value_ = value;
  Paint();
}

void Gauge::SetValueFromCount(std::int64_t count) {
  constexpr std::int64_t kHigh = std::numeric_limits<int>::max();
  constexpr std::int64_t kLow = std::numeric_limits<int>::min();
  // Clamped before narrowing, so a huge count shows as full.
  SetValue(static_cast<int>(count > kHigh ? kHigh : count < kLow ? kLow : count));
}

void Gauge::Reset() {
  SetValue(0);
  host_.ProcessMessages();
}

}  // namespace tolvane::update
