#pragma once
// Decides when the gauge goes on the screen. The run moves the gauge on every
// received chunk and every list line, far more often than a person can see, and
// a paint is dear (hundreds of microseconds under Wine). So the gauge is painted
// only when its drawn width changes, at most about 60 times a second; a change
// that comes sooner is held and painted once its time has come, so the last
// state always reaches the screen.

#include <chrono>
#include <functional>

namespace tolvane::platform::skin {

class GaugePaintThrottle {
 public:
  using Micros = std::chrono::microseconds;
  using Clock = std::function<Micros()>;  // monotonic
  static constexpr Micros kMinimumInterval{16667};

  enum class Decision {
    Nothing,   // the screen already shows this width
    PaintNow,  // paint, then report it with Painted
    Held,      // too soon after the last paint: paint once HeldPaintDue says so
  };

  explicit GaugePaintThrottle(Clock clock = SteadyNow, Micros minimumInterval = kMinimumInterval);

  // The gauge should now be drawn `width` pixels full.
  Decision Want(int width);
  // The screen shows the gauge `width` pixels full (whatever painted it).
  void Painted(int width);

  // A wanted width has not been painted yet.
  bool Held() const { return wanted_ != drawn_; }
  // ... and it may be painted now.
  bool HeldPaintDue() const;
  // How long until a held width may be painted (zero when it may be now).
  Micros UntilDue() const;
  int WantedWidth() const { return wanted_; }

  static Micros SteadyNow();

 private:
  bool IntervalPassed(Micros now) const { return !everPainted_ || now - lastPaint_ >= interval_; }

  Clock clock_;
  Micros interval_;
  int wanted_ = -1;
  int drawn_ = -1;
  bool everPainted_ = false;
  Micros lastPaint_{0};
};

}  // namespace tolvane::platform::skin
