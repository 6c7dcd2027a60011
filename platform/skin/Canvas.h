#pragma once
// A plain 32-bit pixel buffer (0x00RRGGBB, top-down rows) and the few drawing
// operations the skin needs. It owns nothing: the window's back buffer and a
// test's vector look the same to it.

#include <cstddef>
#include <cstdint>

namespace tolvane::platform::skin {

using Rgb = std::uint32_t;  // 0xRRGGBB

// A channel-wise mix of two colours; t = 0 gives a, t = 1 gives b.
Rgb Mix(Rgb a, Rgb b, double t);

// How much of the pixel (px, py) lies inside a rectangle with rounded corners,
// from 0 to 1, judged at the pixel's centre.
double RoundRectCoverage(int px, int py, int left, int top, int width, int height, double radius);

class Canvas {
 public:
  Canvas(std::uint32_t* pixels, int width, int height)
      : pixels_(pixels), width_(width), height_(height) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  // The pixel's colour; black outside the canvas.
  Rgb At(int x, int y) const;

  // Points outside the canvas are left out.
  void Put(int x, int y, Rgb color, double alpha = 1.0);
  void Fill(int left, int top, int width, int height, Rgb color);
  void VerticalGradient(int left, int top, int width, int height, Rgb from, Rgb to);
  // An outline `thickness` pixels wide, inside the rectangle.
  void Frame(int left, int top, int width, int height, Rgb color, int thickness = 1);
  // A rounded rectangle with a vertical gradient and soft edges.
  void RoundRect(int left, int top, int width, int height, double radius, Rgb from, Rgb to);

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }

  std::uint32_t* pixels_;
  int width_;
  int height_;
};

}  // namespace tolvane::platform::skin
