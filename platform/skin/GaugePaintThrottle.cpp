/*
 * Compares the wanted width with the drawn one and holds back paints that follow the last too
 * closely. The caller must report each paint through Painted, or the width stays wanted and no
 * interval starts.
 */
#include "platform/skin/GaugePaintThrottle.h"

#include <utility>

namespace tolvane::platform::skin {

GaugePaintThrottle::GaugePaintThrottle(Clock clock, Micros minimumInterval)
    : clock_(std::move(clock)), interval_(minimumInterval) {}

GaugePaintThrottle::Micros GaugePaintThrottle::SteadyNow() {
  return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now().time_since_epoch());
}

GaugePaintThrottle::Decision GaugePaintThrottle::Want(int width) {
  wanted_ = width;
  if (width == drawn_) return Decision::Nothing;
  return IntervalPassed(clock_()) ? Decision::PaintNow : Decision::Held;
}

void GaugePaintThrottle::Painted(int width) {
  drawn_ = width;
  wanted_ = width;
  everPainted_ = true;
  // Read after the paint, so the interval runs from its end and a slow paint does not use it up.
  lastPaint_ = clock_();
}

bool GaugePaintThrottle::HeldPaintDue() const { return Held() && IntervalPassed(clock_()); }

GaugePaintThrottle::Micros GaugePaintThrottle::UntilDue() const {
  if (!Held() || !everPainted_) return Micros{0};
  const Micros passed = clock_() - lastPaint_;
  return passed >= interval_ ? Micros{0} : interval_ - passed;
}

}  // namespace tolvane::platform::skin
