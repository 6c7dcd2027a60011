/*
 * Computes the skin's measures for a screen scale from constants designed at 96 dpi. ForDpi sets
 * the dpi first, since Scale reads it, and then builds later measures on earlier ones.
 */
#include "platform/skin/SkinLayout.h"

namespace tolvane::platform::skin {

namespace {

// The 96-dpi design.
constexpr int kClientWidth = 336;
constexpr int kClientHeight = 31;
constexpr int kBorder = 4;
constexpr int kCaption = 26;
constexpr int kGaugeLeft = 7;
constexpr int kGaugeTop = 7;
constexpr int kGaugeWidth = 321;
constexpr int kGaugeHeight = 20;
constexpr int kIconSize = 16;
constexpr int kCaptionFontHeight = 11;

}  // namespace

int SkinLayout::Scale(int pixels) const {
  // Rounds half away from zero, as the system's own scaling does.
  const long long scaled = static_cast<long long>(pixels) * dpi;
  // Half the divisor makes the division round: 31 at 144 dpi is (4464 + 48) / 96 = 47.
  const long long half = kBaseDpi / 2;
  return static_cast<int>(scaled >= 0 ? (scaled + half) / kBaseDpi : (scaled - half) / kBaseDpi);
}

double SkinLayout::Scale(double pixels) const { return pixels * dpi / kBaseDpi; }

SkinLayout SkinLayout::ForDpi(int dpi) {
  SkinLayout l;
  l.dpi = dpi > 0 ? dpi : kBaseDpi;
  l.border = l.Scale(kBorder);
  l.caption = l.Scale(kCaption);
  l.client = {l.border, l.caption, l.Scale(kClientWidth), l.Scale(kClientHeight)};
  // Summed from scaled parts, not scaled as a whole, so rounding leaves no gap between client area
  // and border. At 144 dpi this is 6 + 504 + 6 = 516.
  l.windowWidth = l.client.Right() + l.border;
  l.windowHeight = l.client.Bottom() + l.border;
  l.gauge = {l.Scale(kGaugeLeft), l.Scale(kGaugeTop), l.Scale(kGaugeWidth), l.Scale(kGaugeHeight)};
  const int iconSize = l.Scale(kIconSize);
  l.icon = {l.border + l.Scale(4), (l.caption - iconSize) / 2 + l.Scale(1), iconSize, iconSize};
  const int textLeft = l.icon.Right() + l.Scale(7);
  const int textRight = l.windowWidth - l.border - l.Scale(4);
  l.captionText = {textLeft, l.Scale(1), textRight - textLeft, l.caption - 2 * l.Scale(1)};
  l.captionFontHeight = l.Scale(kCaptionFontHeight);
  return l;
}

}  // namespace tolvane::platform::skin
