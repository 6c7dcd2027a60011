/*
 * Paints the window's frame and its gauge onto a Canvas, with positions from SkinLayout and
 * colours from the palette. PaintFrame covers the surround and leaves the client area alone;
 * PaintGauge covers the client area, so either can be repainted without the other. GaugeFillWidth
 * turns a progress value into the pixel width that PaintGauge expects in its look. Both painters
 * work from back to front, because soft edges blend with what lies beneath.
 */
#include "platform/skin/SkinPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/skin/Palette.h"

namespace tolvane::platform::skin {

namespace {

// The system menu's icon is designed on a 16 x 16 grid: a rounded tile with an
// arrow down into a tray. True where the glyph covers the grid point (u, v).
bool GlyphCovers(double u, double v) {
  if (u >= 7 && u < 9 && v >= 3 && v < 8) return true;  // the arrow's stem
  // Row 0 spans u from 4 to 12, and each row loses one unit a side, down to 7 to 9 in row 3.
  const int row = static_cast<int>(std::floor(v)) - 7;  // its head, narrowing
  if (row >= 0 && row < 4 && u >= 4 + row && u < 12 - row) return true;
  if (v >= 12 && v < 13 && u >= 3 && u < 13) return true;  // the tray
  if (v >= 10 && v < 12 && ((u >= 3 && u < 4) || (u >= 12 && u < 13))) return true;
  return false;
}

void PaintIcon(Canvas& canvas, const SkinLayout& layout) {
  const Palette& p = kPalette;
  const Rect& icon = layout.icon;
  const int inset = layout.Scale(1);
  canvas.RoundRect(icon.left, icon.top, icon.width, icon.height, layout.Scale(3.5), p.iconBorder,
                   p.iconBorder);
  // A smaller tile on top of the first leaves a rim of the border colour.
  canvas.RoundRect(icon.left + inset, icon.top + inset, icon.width - 2 * inset,
                   icon.height - 2 * inset, layout.Scale(2.5), p.iconTop, p.iconBottom);
  // Sampled 4 x 4 times a pixel: exact on the grid at 100 %, smooth edges when scaled.
  constexpr int kSamples = 4;
  const double unitsPerPixel = 16.0 / icon.width;
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      int inside = 0;
      // The share of the 16 samples that hit the glyph becomes its opacity. At 16 pixels a pixel
      // is one grid cell, so the count is 0 or 16.
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
          if (GlyphCovers((x + (sx + 0.5) / kSamples) * unitsPerPixel,
                          (y + (sy + 0.5) / kSamples) * unitsPerPixel))
            ++inside;
      canvas.Put(icon.left + x, icon.top + y, p.iconGlyph,
                 static_cast<double>(inside) / (kSamples * kSamples));
    }
  }
}

}  // namespace

// The gauge without its border, in client coordinates: 319 x 18 at 96 dpi. The fill width and the
// painting both use it, so a full gauge ends exactly at the border.
Rect GaugeBar(const SkinLayout& layout) {
  const int inset = layout.Scale(1);
  return {layout.gauge.left + inset, layout.gauge.top + inset, layout.gauge.width - 2 * inset,
          layout.gauge.height - 2 * inset};
}

int GaugeFillWidth(const SkinLayout& layout, int minValue, int maxValue, int value) {
  const std::int64_t width = GaugeBar(layout).width;
  const std::int64_t range = static_cast<std::int64_t>(maxValue) - minValue;
  // Tested before the full case, so an empty or reversed range gives 0 and the division below has
  // a positive divisor.
  if (range <= 0 || value <= minValue) return 0;
  if (value >= maxValue) return static_cast<int>(width);
  const std::int64_t covered = static_cast<std::int64_t>(value) - minValue;
  // Rounded to nearest in 64 bits, so large ranges do not overflow: 50 of 0 to 100 on 319 pixels
  // is (15950 + 50) / 100 = 160.
  return static_cast<int>((covered * width + range / 2) / range);
}

void PaintFrame(Canvas& canvas, const SkinLayout& layout, bool active) {
  const Palette& p = kPalette;
  const int line = layout.Scale(1);
  const int w = layout.windowWidth;
  const int h = layout.windowHeight;
  const Rect& c = layout.client;
  // Four strips around the client area, which itself is not touched.
  canvas.Fill(0, 0, w, c.top, p.frame);
  canvas.Fill(0, c.Bottom(), w, h - c.Bottom(), p.frame);
  canvas.Fill(0, c.top, c.left, c.height, p.frame);
  canvas.Fill(c.Right(), c.top, w - c.Right(), c.height, p.frame);
  canvas.VerticalGradient(line, line, w - 2 * line, layout.caption - 2 * line,
                          active ? p.captionTop : p.captionTopIdle,
                          active ? p.captionBottom : p.captionBottomIdle);
  // Lies over the gradient's first rows. When idle it has the gradient's own top colour, so no
  // highlight shows.
  canvas.Fill(line, line, w - 2 * line, line, active ? p.captionGloss : p.captionTopIdle);
  canvas.Frame(0, 0, w, h, p.outline, line);
  // A dark line around the gauge's panel sets it into the frame.
  canvas.Frame(c.left - line, c.top - line, c.width + 2 * line, c.height + 2 * line, p.outline,
               line);
  PaintIcon(canvas, layout);
}

void PaintGauge(Canvas& canvas, const SkinLayout& layout, const GaugeLook& look) {
  const Palette& p = kPalette;
  const Rect& c = layout.client;
  // Wipes the previous gauge; without it the soft edges would blend with old pixels and darken at
  // every repaint.
  canvas.VerticalGradient(c.left, c.top, c.width, c.height, p.panelTop, p.panelBottom);

  const Rect& g = layout.gauge;
  canvas.RoundRect(c.left + g.left, c.top + g.top, g.width, g.height, layout.Scale(3.0),
                   p.gaugeBorder, p.gaugeBorder);

  // The bar inside the border: the fill, the empty track, and the sweep's glint.
  const Rect bar = GaugeBar(layout);
  // The bar is in client coordinates and the canvas in window coordinates, hence the offset.
  const int left = c.left + bar.left;
  const int top = c.top + bar.top;
  const int fillEnd = left + std::clamp(look.fillWidth, 0, bar.width);
  const double radius = layout.Scale(2.0);

  const double bandWidth = layout.Scale(56.0);
  // So far away that no pixel is within the band, which means no glint when sweepFrame is
  // negative.
  double bandCentre = -1e9;
  if (look.sweepFrame >= 0) {
    const double travel = bar.width + bandWidth;
    // Frame 0 puts the centre half a band left of the bar and frame kSweepFrames - 1 half a band
    // right of it, so the glint slides in and out completely.
    bandCentre = left - bandWidth / 2 + travel * look.sweepFrame / (kSweepFrames - 1);
  }

  const int gloss = layout.Scale(1);
  for (int y = top; y < top + bar.height; ++y) {
    const double t = bar.height > 1 ? static_cast<double>(y - top) / (bar.height - 1) : 0.0;
    const Rgb track = Mix(p.trackTop, p.trackBottom, t);
    const Rgb fill = y < top + gloss ? p.fillGloss : Mix(p.fillTop, p.fillBottom, t);
    for (int x = left; x < left + bar.width; ++x) {
      const double coverage = RoundRectCoverage(x, y, left, top, bar.width, bar.height, radius);
      if (coverage <= 0.0) continue;
      const bool filled = x < fillEnd;
      Rgb color = filled ? fill : track;
      // A darker last column marks where a part-filled bar ends.
      if (filled && x >= fillEnd - gloss && fillEnd < left + bar.width) color = p.fillEdge;
      const double distance = std::abs((x + 0.5) - bandCentre);
      if (distance < bandWidth / 2) {
        // A cosine hump: 1 at the centre, 0.5 halfway out and 0 at the rim, so the band has no
        // visible edge.
        const double glint = 0.5 + 0.5 * std::cos(3.14159265358979 * distance / (bandWidth / 2));
        color = filled ? Mix(color, p.sweep, 0.55 * glint) : Mix(color, p.sweepTrack, 0.35 * glint);
      }
      // At the rounded corners this mixes with the border colour painted above.
      canvas.Put(x, y, color, coverage);
    }
  }
}

}  // namespace tolvane::platform::skin
