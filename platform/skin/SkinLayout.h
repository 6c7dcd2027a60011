#pragma once
// Where the skin puts things, in pixels, at a given screen scale. The window is
// a frame around the client area: a caption band on top with the system menu's
// icon and the caption text, thin borders on the other sides. The client area is
// the gauge's panel.

namespace tolvane::platform::skin {

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  bool Contains(int x, int y) const { return x >= left && x < Right() && y >= top && y < Bottom(); }
};

struct SkinLayout {
  static constexpr int kBaseDpi = 96;

  // The measures at `dpi` dots per inch (96 is 100 %; anything below 1 counts as 96).
  static SkinLayout ForDpi(int dpi);

  // A length of the 96-dpi design at this scale, rounded to the nearest pixel.
  int Scale(int pixels) const;
  double Scale(double pixels) const;

  int dpi = kBaseDpi;
  int border = 0;   // left, right and bottom frame
  int caption = 0;  // top frame with the caption band
  int windowWidth = 0;
  int windowHeight = 0;
  Rect client;       // in window coordinates
  Rect gauge;        // in client coordinates
  Rect icon;         // the system menu's icon, in window coordinates
  Rect captionText;  // in window coordinates
  int captionFontHeight = 0;
};

}  // namespace tolvane::platform::skin
