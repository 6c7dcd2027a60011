#pragma once
// What the update window shows besides its drawing, in one place: the caption's
// words (the system's own texts, shown exactly so) and the caption's typeface. The
// frame, gauge and layout are drawn by the rest of platform/skin/.

namespace tolvane::platform::skin {

// The caption from the window's creation, and again while the customer folder is
// checked.
inline constexpr const char* kCaptionChecking = "Update Checking...";
// The caption while files are downloaded (the list's and the customer folder's).
inline constexpr const char* kCaptionUpdating = "Update...";

// The caption's typeface, bold, at SkinLayout::captionFontHeight pixels.
inline constexpr const wchar_t* kCaptionFontFace = L"Tahoma";

}  // namespace tolvane::platform::skin
