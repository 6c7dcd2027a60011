// When the gauge goes on the screen: only when its drawn width changes, about 60
// times a second at most, and the last state always, soon after it was set.

#include <gtest/gtest.h>

#include <vector>

#include "platform/skin/GaugePaintThrottle.h"
#include "platform/skin/SkinLayout.h"
#include "platform/skin/SkinPainter.h"

namespace tolvane::platform::skin {
namespace {

using Micros = GaugePaintThrottle::Micros;
using Decision = GaugePaintThrottle::Decision;

struct FakeClock {
  Micros now{1000000};
  GaugePaintThrottle::Clock Get() {
    return [this] { return now; };
  }
};

TEST(GaugePaintThrottle, PaintsChangedWidthsAndHoldsThoseThatComeTooSoon) {
  // One script, step by step: time passes, then the gauge wants a width (or a
  // paint from elsewhere shows one), and the throttle answers.
  enum class Act { Want, PaintedElsewhere, Look };
  struct Step {
    long long advanceUs;
    Act act;
    int width;
    Decision decision;  // for Want
    bool held, due;
    long long untilDueUs;
  };
  const std::vector<Step> script = {
      {0, Act::Want, 0, Decision::PaintNow, false, false, 0},    // the first paint is at once
      {1000, Act::Want, 0, Decision::Nothing, false, false, 0},  // the same width again
      {1000, Act::Want, 5, Decision::Held, true, false, 14667},  // changed, but too soon
      {1000, Act::Want, 6, Decision::Held, true, false, 13667},  // still held: the newest
      {14000, Act::Look, 0, Decision::Nothing, true, true, 0},   // its time has come
      {0, Act::PaintedElsewhere, 6, Decision::Nothing, false, false, 0},
      {2000, Act::Want, 7, Decision::Held, true, false, 14667},    //
      {1000, Act::Want, 6, Decision::Nothing, false, false, 0},    // back to what is shown
      {20000, Act::Want, 8, Decision::PaintNow, false, false, 0},  // long enough after
      {20000, Act::Want, 8, Decision::Nothing, false, false, 0},
  };
  FakeClock clock;
  GaugePaintThrottle throttle(clock.Get());
  for (std::size_t i = 0; i < script.size(); ++i) {
    const Step& s = script[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    clock.now += Micros{s.advanceUs};
    switch (s.act) {
      case Act::Want: {
        const Decision d = throttle.Want(s.width);
        EXPECT_EQ(d, s.decision);
        if (d == Decision::PaintNow) throttle.Painted(s.width);
        break;
      }
      case Act::PaintedElsewhere:
        throttle.Painted(s.width);
        break;
      case Act::Look:
        break;
    }
    EXPECT_EQ(throttle.Held(), s.held);
    EXPECT_EQ(throttle.HeldPaintDue(), s.due);
    EXPECT_EQ(throttle.UntilDue().count(), s.untilDueUs);
  }
}

// What the window host does with each stored value of the gauge, and in its
// message processing: counts the paints and remembers what the screen shows.
struct Screen {
  explicit Screen(GaugePaintThrottle& t) : throttle(t) {}
  void Set(int width) {
    if (throttle.Want(width) == Decision::PaintNow) Paint(width);
  }
  void ProcessMessages() {
    if (throttle.HeldPaintDue()) Paint(throttle.WantedWidth());
  }
  void Paint(int width) {
    throttle.Painted(width);
    shown = width;
    ++paints;
  }
  GaugePaintThrottle& throttle;
  int shown = -1;
  long long paints = 0;
};

TEST(GaugePaintThrottle, AMillionValueChangesCostAFewHundredPaintsAndTheLastIsShown) {
  struct Case {
    int dpi;
    long long usPerChange;  // how fast the values come
    int pumpEvery;          // message processing after this many changes
  };
  const Case cases[] = {
      {96, 1, 1},      // a fast transfer, messages processed on every change
      {96, 1, 50000},  // ... and rarely
      {144, 1, 1},
      {96, 100, 1},  // a slow one: every width is seen, each just once
  };
  constexpr int kMax = 1000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi, " << c.usPerChange
                                    << " us a change, pump every " << c.pumpEvery);
    const SkinLayout layout = SkinLayout::ForDpi(c.dpi);
    FakeClock clock;
    GaugePaintThrottle throttle(clock.Get());
    Screen screen(throttle);
    const Micros start = clock.now;
    for (int v = 0; v <= kMax; ++v) {
      clock.now += Micros{c.usPerChange};
      screen.Set(GaugeFillWidth(layout, 0, kMax, v));
      if (v % c.pumpEvery == 0) screen.ProcessMessages();
    }
    const long long elapsedUs = (clock.now - start).count();
    // Soon after, the message processing shows what is held.
    clock.now += GaugePaintThrottle::kMinimumInterval;
    screen.ProcessMessages();

    const int full = GaugeBar(layout).width;
    EXPECT_EQ(screen.shown, full);
    EXPECT_FALSE(throttle.Held());
    EXPECT_LE(screen.paints, 400);
    EXPECT_LE(screen.paints, full + 1);  // never twice for one width
    EXPECT_LE(screen.paints, elapsedUs / GaugePaintThrottle::kMinimumInterval.count() + 2);
  }
}

}  // namespace
}  // namespace tolvane::platform::skin
