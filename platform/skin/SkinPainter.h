#pragma once
// Draws the skin's frame and gauge into a canvas the size of the whole window
// (SkinLayout's windowWidth x windowHeight). The caption's text needs the
// system's fonts and is left to the host.

#include "platform/skin/Canvas.h"
#include "platform/skin/SkinLayout.h"

namespace tolvane::platform::skin {

// The gauge's sweep: an animated glint that crosses the bar in this many frames.
inline constexpr int kSweepFrames = 7;

// What the gauge shows: all the drawing depends on.
struct GaugeLook {
  int fillWidth = 0;    // pixels of the bar that are filled
  int sweepFrame = -1;  // the sweep's frame on show, -1 for none
  bool operator==(const GaugeLook& o) const {
    return fillWidth == o.fillWidth && sweepFrame == o.sweepFrame;
  }
  bool operator!=(const GaugeLook& o) const { return !(*this == o); }
};

// The bar inside the gauge's border, in client coordinates.
Rect GaugeBar(const SkinLayout& layout);

// How many pixels of the bar the value fills: its share of the range, rounded to
// the nearest pixel; none for an empty or reversed range, the whole bar at or
// above the maximum.
int GaugeFillWidth(const SkinLayout& layout, int minValue, int maxValue, int value);

// The frame, the caption band and the system menu's icon; the client area is
// left alone.
void PaintFrame(Canvas& window, const SkinLayout& layout, bool active);

// The client area: the panel and the gauge on it.
void PaintGauge(Canvas& window, const SkinLayout& layout, const GaugeLook& look);

}  // namespace tolvane::platform::skin
