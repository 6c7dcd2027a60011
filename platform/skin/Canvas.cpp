/*
 * Draws on a caller's pixel buffer in plain software. The shapes work out a colour per row or
 * pixel and hand it to Put, which does the clipping and blending, so they may reach over the
 * edges. Soft edges mix with what is already there, so backgrounds have to be painted first.
 */
#include "platform/skin/Canvas.h"

#include <algorithm>
#include <cmath>

namespace tolvane::platform::skin {

Rgb Mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  Rgb out = 0;
  // Blue, green and red in turn, each rounded to nearest: black and white at 0.5 give 127.5, so
  // 128 and 0x808080. The top byte stays 0.
  for (int shift = 0; shift <= 16; shift += 8) {
    const double ca = static_cast<double>((a >> shift) & 0xFF);
    const double cb = static_cast<double>((b >> shift) & 0xFF);
    const auto c = static_cast<Rgb>(std::lround(ca + (cb - ca) * t));
    out |= (c & 0xFF) << shift;
  }
  return out;
}

double RoundRectCoverage(int px, int py, int left, int top, int width, int height, double radius) {
  const double x = px + 0.5;
  const double y = py + 0.5;
  if (x < left || y < top || x > left + width || y > top + height) return 0.0;
  // The nearest point of the rectangle shrunk by the radius; corner pixels are measured from the
  // centre of their arc. Width and height must be at least twice the radius, or clamp gets its
  // bounds in the wrong order.
  const double cx = std::clamp(x, left + radius, left + width - radius);
  const double cy = std::clamp(y, top + radius, top + height - radius);
  const double dx = x - cx;
  const double dy = y - cy;
  if (dx == 0.0 && dy == 0.0) return 1.0;
  const double distance = std::sqrt(dx * dx + dy * dy);
  // The edge fades over one pixel: with radius 3 at the origin, pixel (1, 0) is about 2.92 from
  // (3, 3) and gets 0.58.
  return std::clamp(radius + 0.5 - distance, 0.0, 1.0);
}

Rgb Canvas::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[Index(x, y)] & 0xFFFFFF;
}

void Canvas::Put(int x, int y, Rgb color, double alpha) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0.0) return;
  std::uint32_t& p = pixels_[Index(x, y)];
  p = alpha >= 1.0 ? color : Mix(p, color, alpha);
}

void Canvas::Fill(int left, int top, int width, int height, Rgb color) {
  for (int y = top; y < top + height; ++y)
    for (int x = left; x < left + width; ++x) Put(x, y, color);
}

void Canvas::VerticalGradient(int left, int top, int width, int height, Rgb from, Rgb to) {
  for (int y = top; y < top + height; ++y) {
    // Divided by height - 1 so that the last row reaches `to` exactly; a single row takes `from`.
    const double t = height > 1 ? static_cast<double>(y - top) / (height - 1) : 0.0;
    const Rgb color = Mix(from, to, t);
    for (int x = left; x < left + width; ++x) Put(x, y, color);
  }
}

void Canvas::Frame(int left, int top, int width, int height, Rgb color, int thickness) {
  Fill(left, top, width, thickness, color);
  Fill(left, top + height - thickness, width, thickness, color);
  Fill(left, top, thickness, height, color);
  Fill(left + width - thickness, top, thickness, height, color);
}

void Canvas::RoundRect(int left, int top, int width, int height, double radius, Rgb from, Rgb to) {
  for (int y = top; y < top + height; ++y) {
    const double t = height > 1 ? static_cast<double>(y - top) / (height - 1) : 0.0;
    const Rgb color = Mix(from, to, t);
    for (int x = left; x < left + width; ++x)
      Put(x, y, color, RoundRectCoverage(x, y, left, top, width, height, radius));
  }
}

}  // namespace tolvane::platform::skin
