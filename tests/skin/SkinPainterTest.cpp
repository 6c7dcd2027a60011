// The skin drawn into a plain pixel buffer: its measures at each screen scale,
// how much of the gauge a value fills, and the pixels that show it.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "platform/skin/Canvas.h"
#include "platform/skin/SkinLayout.h"
#include "platform/skin/SkinPainter.h"

namespace tolvane::platform::skin {
namespace {

TEST(SkinLayout, ClientAndGaugeScaleWithTheScreen) {
  struct Case {
    int dpi;
    Rect client;  // in the window
    Rect gauge;   // in the client area
  };
  const Case cases[] = {
      {96, {4, 26, 336, 31}, {7, 7, 321, 20}},    {120, {5, 33, 420, 39}, {9, 9, 401, 25}},
      {144, {6, 39, 504, 47}, {11, 11, 482, 30}}, {192, {8, 52, 672, 62}, {14, 14, 642, 40}},
      {0, {4, 26, 336, 31}, {7, 7, 321, 20}},  // no answer from the system: 100 %
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    const SkinLayout l = SkinLayout::ForDpi(c.dpi);
    EXPECT_EQ(l.client.left, c.client.left);
    EXPECT_EQ(l.client.top, c.client.top);
    EXPECT_EQ(l.client.width, c.client.width);
    EXPECT_EQ(l.client.height, c.client.height);
    EXPECT_EQ(l.gauge.left, c.gauge.left);
    EXPECT_EQ(l.gauge.top, c.gauge.top);
    EXPECT_EQ(l.gauge.width, c.gauge.width);
    EXPECT_EQ(l.gauge.height, c.gauge.height);
    // The frame is as wide on the right and below as on the left.
    EXPECT_EQ(l.windowWidth, l.client.Right() + l.client.left);
    EXPECT_EQ(l.windowHeight, l.client.Bottom() + l.client.left);
    // Everything fits where it belongs.
    EXPECT_LE(l.gauge.Right(), l.client.width);
    EXPECT_LE(l.gauge.Bottom(), l.client.height);
    EXPECT_LE(l.icon.Bottom(), l.caption);
    EXPECT_LE(l.captionText.Right(), l.windowWidth - l.border);
  }
}

TEST(GaugeFillWidth, IsTheValuesShareOfTheBarToTheNearestPixel) {
  const SkinLayout l = SkinLayout::ForDpi(96);
  const int bar = GaugeBar(l).width;
  ASSERT_EQ(bar, 319);
  struct Case {
    int minValue, maxValue, value, width;
  };
  const Case cases[] = {
      {0, 100, 0, 0},
      {0, 100, 50, 160},  // 159.5 rounds up
      {0, 100, 100, bar},
      {0, 100, 250, bar},  // above the maximum: full
      {0, 100, -5, 0},
      {0, 4, 1, 80},  // 79.75
      {10, 20, 15, 160},
      {-100, 100, 0, 160},
      {0, 0, 0, 0},                    // empty range
      {0, -1, -1, 0},                  // reversed range
      {0, INT_MAX, INT_MAX / 2, 159},  // just under half, without overflow
      {INT_MIN, INT_MAX, 0, 160},
      {0, 1000000, 1, 0},
      {0, 1000000, 1568, 1},  // 0.500...
  };
  for (const Case& c : cases)
    EXPECT_EQ(GaugeFillWidth(l, c.minValue, c.maxValue, c.value), c.width)
        << c.minValue << ".." << c.maxValue << " at " << c.value;
}

// A window-sized picture of the skin.
struct Picture {
  explicit Picture(const SkinLayout& layout)
      : pixels(static_cast<std::size_t>(layout.windowWidth) * layout.windowHeight, 0),
        canvas(pixels.data(), layout.windowWidth, layout.windowHeight) {}
  std::vector<std::uint32_t> pixels;
  Canvas canvas;
};

// The fill is a strong blue; the empty track a light grey.
bool IsFill(Rgb c) {
  const int r = static_cast<int>((c >> 16) & 0xFF);
  const int b = static_cast<int>(c & 0xFF);
  return b > r + 60;
}

TEST(PaintGauge, FillsTheBarUpToItsDrawnWidth) {
  struct Case {
    int dpi, value;  // of 0..100
  };
  const Case cases[] = {{96, 0}, {96, 50}, {96, 100}, {144, 0}, {144, 37}, {144, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi, value " << c.value);
    const SkinLayout l = SkinLayout::ForDpi(c.dpi);
    Picture picture(l);
    const int width = GaugeFillWidth(l, 0, 100, c.value);
    PaintGauge(picture.canvas, l, GaugeLook{width, -1});

    const Rect bar = GaugeBar(l);
    const int left = l.client.left + bar.left;
    const int y = l.client.top + bar.top + bar.height / 2;
    const Canvas& pic = picture.canvas;
    // Just inside the bar's ends, past their rounded corners.
    EXPECT_EQ(IsFill(pic.At(left + 2, y)), c.value > 0);
    EXPECT_EQ(IsFill(pic.At(left + bar.width - 3, y)), c.value == 100);
    if (width > 0 && width < bar.width) {
      EXPECT_TRUE(IsFill(pic.At(left + width - 1, y)));
      EXPECT_FALSE(IsFill(pic.At(left + width, y)));
    }
    // The gauge's border, and the panel around the gauge.
    const int gaugeLeft = l.client.left + l.gauge.left;
    EXPECT_EQ(pic.At(gaugeLeft, y), 0x7D8B99u);
    EXPECT_FALSE(IsFill(pic.At(gaugeLeft - 1, y)));
    EXPECT_NE(pic.At(gaugeLeft - 1, y), 0u);
    // The frame is the frame's business: untouched here.
    EXPECT_EQ(pic.At(l.client.left - 1, y), 0u);
  }
}

TEST(PaintGauge, TheSweepBrightensTheBarWhereItPasses) {
  const SkinLayout l = SkinLayout::ForDpi(96);
  const Rect bar = GaugeBar(l);
  const int y = l.client.top + bar.top + bar.height / 2;
  const int middle = l.client.left + bar.left + bar.width / 2;
  Picture still(l), sweeping(l);
  PaintGauge(still.canvas, l, GaugeLook{bar.width, -1});
  PaintGauge(sweeping.canvas, l, GaugeLook{bar.width, kSweepFrames / 2});  // mid-way
  const Rgb before = still.canvas.At(middle, y);
  const Rgb during = sweeping.canvas.At(middle, y);
  EXPECT_GT((during >> 16) & 0xFF, (before >> 16) & 0xFF);
  // Far from the glint nothing changes.
  const int start = l.client.left + bar.left + 2;
  EXPECT_EQ(sweeping.canvas.At(start, y), still.canvas.At(start, y));
}

TEST(PaintFrame, ShowsTheActiveStateAndLeavesTheClientAreaAlone) {
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    const SkinLayout l = SkinLayout::ForDpi(dpi);
    Picture active(l), idle(l);
    PaintFrame(active.canvas, l, true);
    PaintFrame(idle.canvas, l, false);
    const int x = l.captionText.left + l.captionText.width / 2;
    const int y = l.caption / 2;
    EXPECT_NE(active.canvas.At(x, y), idle.canvas.At(x, y));
    EXPECT_EQ(active.canvas.At(l.client.left + 1, l.client.top + 1), 0u);
    EXPECT_EQ(active.canvas.At(l.client.Right() - 1, l.client.Bottom() - 1), 0u);
    // The icon's glyph is white in the middle of its stem.
    EXPECT_EQ(active.canvas.At(l.icon.left + l.icon.width / 2, l.icon.top + l.Scale(5)), 0xFFFFFFu);
  }
}

}  // namespace
}  // namespace tolvane::platform::skin
