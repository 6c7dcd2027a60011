/*
 * Gathers the skin's colours in one compile-time constant that the painter reads.
 */
#pragma once
// The skin's colours.

#include "platform/skin/Canvas.h"

namespace tolvane::platform::skin {

// Top and Bottom pairs are the ends of vertical gradients; the Idle ones replace their namesakes
// while the window is inactive.
struct Palette {
  Rgb outline = 0x17212B;
  Rgb frame = 0x2C3E50;
  Rgb captionTop = 0x46698A;
  Rgb captionBottom = 0x2C3E50;
  Rgb captionTopIdle = 0x75828F;
  Rgb captionBottomIdle = 0x59646F;
  Rgb captionGloss = 0x6A8AA8;
  Rgb captionText = 0xFFFFFF;
  Rgb captionTextIdle = 0xD5DBE1;
  Rgb captionShadow = 0x1E2B38;
  Rgb panelTop = 0xF5F7F9;
  Rgb panelBottom = 0xE1E6EB;
  Rgb gaugeBorder = 0x7D8B99;
  Rgb trackTop = 0xD5DCE3;
  Rgb trackBottom = 0xF8FAFB;
  Rgb fillTop = 0x7CC8F2;
  Rgb fillBottom = 0x2A7DBF;
  Rgb fillGloss = 0xB4E1F8;
  Rgb fillEdge = 0x22679E;
  // The sweep's glint mixes towards this over the fill, and towards sweepTrack over the empty
  // track.
  Rgb sweep = 0xFFFFFF;
  Rgb sweepTrack = 0x5DADE2;
  Rgb iconTop = 0x5DB8EE;
  Rgb iconBottom = 0x1F74B0;
  Rgb iconBorder = 0x12476E;
  Rgb iconGlyph = 0xFFFFFF;
};

inline constexpr Palette kPalette{};

}  // namespace tolvane::platform::skin
