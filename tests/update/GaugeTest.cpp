// The gauge's rules for its maximum and value, and when it asks to be redrawn.

#include <gtest/gtest.h>

#include <climits>

#include "testkit/FakeWindowHost.h"
#include "update/Gauge.h"

namespace tolvane::update {
namespace {

using testing::FakeWindowHost;
using testing::GaugePaint;

struct GaugeStep {
  enum Kind { kMax, kValue } kind;
  int argument;
  int maxAfter;
  int valueAfter;
  bool repaints;
};

TEST(Gauge, MaximumIsStoredExactlyAndValueIsClamped) {
  const GaugeStep steps[] = {
      {GaugeStep::kValue, 50, 100, 50, true},
      {GaugeStep::kValue, 50, 100, 50, false},   // unchanged: no redraw
      {GaugeStep::kValue, 500, 100, 100, true},  // above the maximum: full
      {GaugeStep::kValue, 900, 100, 100, false},
      {GaugeStep::kValue, -3, 100, 0, true},  // below the minimum
      {GaugeStep::kValue, 70, 100, 70, true},
      {GaugeStep::kMax, 40, 40, 40, true},    // a lower maximum pulls the value down
      {GaugeStep::kMax, 40, 40, 40, true},    // setting the maximum always redraws
      {GaugeStep::kMax, -1, -1, -1, true},    // below the minimum, read back exactly
      {GaugeStep::kValue, 0, -1, -1, false},  // empty range: every value is the maximum
      {GaugeStep::kValue, -7, -1, -1, false},
      {GaugeStep::kMax, INT_MIN, INT_MIN, INT_MIN, true},
      {GaugeStep::kMax, 10, 10, INT_MIN, true},  // a higher maximum leaves the value
      {GaugeStep::kValue, 3, 10, 3, true},
  };
  FakeWindowHost host;
  Gauge gauge(host);
  EXPECT_EQ(gauge.MinValue(), 0);
  EXPECT_EQ(gauge.MaxValue(), 100);
  EXPECT_EQ(gauge.Value(), 0);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const GaugeStep& s = steps[i];
    SCOPED_TRACE(i);
    const std::size_t before = host.paints.size();
    if (s.kind == GaugeStep::kMax) {
      gauge.SetMaxValue(s.argument);
    } else {
      gauge.SetValue(s.argument);
    }
    EXPECT_EQ(gauge.MaxValue(), s.maxAfter);
    EXPECT_EQ(gauge.Value(), s.valueAfter);
    ASSERT_EQ(host.paints.size(), before + (s.repaints ? 1 : 0));
    if (s.repaints) {
      EXPECT_EQ(host.paints.back(), (GaugePaint{0, s.maxAfter, s.valueAfter}));
    }
  }
}

TEST(Gauge, ByteCountsBeyondTheIntegerRangeFillTheGauge) {
  FakeWindowHost host;
  Gauge gauge(host);
  gauge.SetMaxValue(INT_MAX);
  gauge.SetValueFromCount(5'000'000'000LL);
  EXPECT_EQ(gauge.Value(), INT_MAX);
}

}  // namespace
}  // namespace tolvane::update
