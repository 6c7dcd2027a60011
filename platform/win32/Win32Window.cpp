#include "platform/win32/Win32Window.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tolvane::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"TolvaneUpdateWindow";
constexpr wchar_t kApplicationTitle[] = L"Tolvane";
constexpr wchar_t kDesignCaption[] = L"Update Checking...";
constexpr UINT_PTR kStartTimerId = 1;
constexpr UINT_PTR kSweepTimerId = 2;

constexpr int kWindowWidth = Win32WindowHost::kClientWidth + 2 * Win32WindowHost::kBorder;
constexpr int kWindowHeight =
    Win32WindowHost::kCaption + Win32WindowHost::kClientHeight + Win32WindowHost::kBorder;

// The client area inside the window, in window coordinates.
constexpr RECT kClientInWindow{Win32WindowHost::kBorder, Win32WindowHost::kCaption,
                               Win32WindowHost::kBorder + Win32WindowHost::kClientWidth,
                               Win32WindowHost::kCaption + Win32WindowHost::kClientHeight};

// The caption's icon, which stands for the system menu, in window coordinates.
constexpr int kIconSize = 16;
constexpr int kIconLeft = Win32WindowHost::kBorder + 4;
constexpr int kIconTop = (Win32WindowHost::kCaption - kIconSize) / 2 + 1;

// The skin's colours, 0xRRGGBB.
struct Palette {
  std::uint32_t outline = 0x17212B;
  std::uint32_t frame = 0x2C3E50;
  std::uint32_t captionTop = 0x46698A;
  std::uint32_t captionBottom = 0x2C3E50;
  std::uint32_t captionTopIdle = 0x75828F;
  std::uint32_t captionBottomIdle = 0x59646F;
  std::uint32_t captionGloss = 0x6A8AA8;
  std::uint32_t captionText = 0xFFFFFF;
  std::uint32_t captionTextIdle = 0xD5DBE1;
  std::uint32_t captionShadow = 0x1E2B38;
  std::uint32_t panelTop = 0xF5F7F9;
  std::uint32_t panelBottom = 0xE1E6EB;
  std::uint32_t gaugeBorder = 0x7D8B99;
  std::uint32_t trackTop = 0xD5DCE3;
  std::uint32_t trackBottom = 0xF8FAFB;
  std::uint32_t fillTop = 0x7CC8F2;
  std::uint32_t fillBottom = 0x2A7DBF;
  std::uint32_t fillGloss = 0xB4E1F8;
  std::uint32_t fillEdge = 0x22679E;
  std::uint32_t sweep = 0xFFFFFF;
  std::uint32_t sweepTrack = 0x5DADE2;
  std::uint32_t iconTop = 0x5DB8EE;
  std::uint32_t iconBottom = 0x1F74B0;
  std::uint32_t iconBorder = 0x12476E;
  std::uint32_t iconGlyph = 0xFFFFFF;
};
const Palette kSkin;

// A channel-wise mix of two colours; t = 0 gives a, t = 1 gives b.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double ca = static_cast<double>((a >> shift) & 0xFF);
    const double cb = static_cast<double>((b >> shift) & 0xFF);
    const auto c = static_cast<std::uint32_t>(std::lround(ca + (cb - ca) * t));
    out |= (c & 0xFF) << shift;
  }
  return out;
}

// How much of the pixel (px, py) lies inside a rectangle with rounded corners,
// from 0 to 1, judged at the pixel's centre.
double RoundRectCoverage(int px, int py, int left, int top, int width, int height, double radius) {
  const double x = px + 0.5;
  const double y = py + 0.5;
  if (x < left || y < top || x > left + width || y > top + height) return 0.0;
  const double cx = std::clamp(x, left + radius, left + width - radius);
  const double cy = std::clamp(y, top + radius, top + height - radius);
  const double dx = x - cx;
  const double dy = y - cy;
  if (dx == 0.0 && dy == 0.0) return 1.0;
  const double distance = std::sqrt(dx * dx + dy * dy);
  return std::clamp(radius + 0.5 - distance, 0.0, 1.0);
}

class Canvas {
 public:
  Canvas(std::uint32_t* pixels, int width, int height)
      : pixels_(pixels), width_(width), height_(height) {}

  void Put(int x, int y, std::uint32_t color, double alpha = 1.0) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0.0) return;
    std::uint32_t& p = pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                               static_cast<std::size_t>(x)];
    p = alpha >= 1.0 ? color : Mix(p, color, alpha);
  }
  void Fill(int left, int top, int width, int height, std::uint32_t color) {
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x) Put(x, y, color);
  }
  void VerticalGradient(int left, int top, int width, int height, std::uint32_t from,
                        std::uint32_t to) {
    for (int y = top; y < top + height; ++y) {
      const double t = height > 1 ? static_cast<double>(y - top) / (height - 1) : 0.0;
      const std::uint32_t color = Mix(from, to, t);
      for (int x = left; x < left + width; ++x) Put(x, y, color);
    }
  }
  void Frame(int left, int top, int width, int height, std::uint32_t color) {
    Fill(left, top, width, 1, color);
    Fill(left, top + height - 1, width, 1, color);
    Fill(left, top, 1, height, color);
    Fill(left + width - 1, top, 1, height, color);
  }
  // A rounded rectangle with a vertical gradient and soft edges.
  void RoundRect(int left, int top, int width, int height, double radius, std::uint32_t from,
                 std::uint32_t to) {
    for (int y = top; y < top + height; ++y) {
      const double t = height > 1 ? static_cast<double>(y - top) / (height - 1) : 0.0;
      const std::uint32_t color = Mix(from, to, t);
      for (int x = left; x < left + width; ++x)
        Put(x, y, color, RoundRectCoverage(x, y, left, top, width, height, radius));
    }
  }

 private:
  std::uint32_t* pixels_;
  int width_;
  int height_;
};

std::wstring Widen(const std::string& text, UINT codePage) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFFFF));
  const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

Win32WindowHost::Win32WindowHost(HINSTANCE instance)
    : instance_(instance), caption_(kDesignCaption) {}

Win32WindowHost::~Win32WindowHost() {
  events_ = nullptr;  // the window's logic may be gone already
  if (window_ != nullptr) DestroyWindow(window_);
  ReleaseBackBuffer();
  if (captionFont_ != nullptr) DeleteObject(captionFont_);
}

void Win32WindowHost::Create(WindowEvents& events) {
  events_ = &events;

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Win32WindowHost::WindowProc;
  windowClass.hInstance = instance_;
  windowClass.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));      // IDI_APPLICATION
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);  // a second host finds the class already there

  captionFont_ =
      CreateFontW(-11, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");

  // Centred on the screen, as the whole window.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - kWindowWidth) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - kWindowHeight) / 2;
  // A popup with a system menu: no frame or buttons from the system, the skin
  // draws its own, and Alt+F4 and the system menu still close it.
  HWND window = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, caption_.c_str(),
                                WS_POPUP | WS_SYSMENU | WS_CLIPCHILDREN, left, top, kWindowWidth,
                                kWindowHeight, nullptr, nullptr, instance_, this);
  if (window == nullptr) throw std::runtime_error("The update window could not be created");

  // The system menu offers what the window can do: move and close.
  if (HMENU menu = GetSystemMenu(window, FALSE)) {
    DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_MINIMIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
  }
}

int Win32WindowHost::Run(int showCommand) {
  if (window_ != nullptr) {
    ShowWindow(window_, showCommand);
    if (window_ != nullptr) UpdateWindow(window_);
  }
  MSG message;
  while (!terminated_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {  // WM_QUIT
      terminated_ = true;
      break;
    }
    if (got == -1) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

void Win32WindowHost::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The application ends once the handler that is running returns.
      terminated_ = true;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void Win32WindowHost::SetCaption(const std::string& text) {
  caption_ = Widen(text, CP_ACP);
  if (window_ == nullptr) return;
  SetWindowTextW(window_, caption_.c_str());
  PaintFrameNow();
}

void Win32WindowHost::PaintGauge(int minValue, int maxValue, int value) {
  gaugeMin_ = minValue;
  gaugeMax_ = maxValue;
  gaugeValue_ = value;
  PaintClientNow();
}

void Win32WindowHost::RepaintNow() {
  if (window_ == nullptr) return;
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
}

void Win32WindowHost::StartGaugeAnimation() {
  animating_ = true;
  sweepFrame_ = 0;
  if (window_ != nullptr) SetTimer(window_, kSweepTimerId, kSweepFrameMs, nullptr);
  PaintClientNow();
}

void Win32WindowHost::StopGaugeAnimation() {
  animating_ = false;
  sweepFrame_ = -1;
  if (window_ != nullptr) KillTimer(window_, kSweepTimerId);
  PaintClientNow();
}

void Win32WindowHost::OnAnimationTick() {
  if (!animating_ || window_ == nullptr) return;
  if (sweepFrame_ >= 0 && ++sweepFrame_ >= kSweepFrames) {
    sweepFrame_ = -1;
    SetTimer(window_, kSweepTimerId, kSweepPauseMs, nullptr);
  } else if (sweepFrame_ < 0) {
    sweepFrame_ = 0;
    SetTimer(window_, kSweepTimerId, kSweepFrameMs, nullptr);
  }
  PaintClientNow();
}

void Win32WindowHost::EnableStartTimer(bool enabled) {
  if (window_ == nullptr) return;
  if (enabled)
    SetTimer(window_, kStartTimerId, kStartTimerMs, nullptr);
  else
    KillTimer(window_, kStartTimerId);
}

void Win32WindowHost::Close() {
  // The same way as the user's close: OnClose, then the window goes.
  if (window_ != nullptr) SendMessageW(window_, WM_CLOSE, 0, 0);
}

HWND Win32WindowHost::Owner() const {
  return window_ != nullptr && IsWindowVisible(window_) ? window_ : nullptr;
}

void Win32WindowHost::ShowMessage(const std::string& cp949Text) {
  // Converted from the Korean code page so that it reads right on a Windows of any
  // language; should that code page be missing, the system's own is the best guess.
  std::wstring text = Widen(cp949Text, 949);
  if (text.empty()) text = Widen(cp949Text, CP_ACP);
  MessageBoxW(Owner(), text.c_str(), kApplicationTitle, MB_OK);
}

void Win32WindowHost::ShowError(const std::string& message) {
  const std::wstring text = Widen(message, CP_ACP);
  MessageBoxW(Owner(), text.c_str(), kApplicationTitle, MB_OK | MB_ICONERROR);
}

void Win32WindowHost::Fire(void (WindowEvents::*handler)()) {
  if (events_ == nullptr) return;
  try {
    DispatchEvent(*this, [this, handler] { (events_->*handler)(); });
  } catch (...) {
    // Nothing may unwind through the system's code that called the window procedure.
    try {
      ShowError("An unexpected error occurred");
    } catch (...) {
    }
  }
}

LRESULT CALLBACK Win32WindowHost::WindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  auto* self = reinterpret_cast<Win32WindowHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    self = static_cast<Win32WindowHost*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  }
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT Win32WindowHost::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = window_;
  switch (message) {
    case WM_CREATE:
      EnsureBackBuffer();
      Fire(&WindowEvents::OnCreate);
      return 0;

    case WM_NCCALCSIZE: {
      // The skin's frame and caption are the non-client area.
      RECT* rect = wParam != 0 ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                               : reinterpret_cast<RECT*>(lParam);
      rect->left += kBorder;
      rect->top += kCaption;
      rect->right -= kBorder;
      rect->bottom -= kBorder;
      return 0;
    }

    case WM_NCHITTEST:
      return HitTest(lParam);

    case WM_NCACTIVATE:
      active_ = wParam != 0;
      PaintFrameNow();
      return TRUE;

    case WM_NCPAINT:
      PaintFrameNow();
      return 0;

    case WM_ERASEBKGND:
      return 1;

    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (EnsureBackBuffer()) {
        Render();
        BitBlt(dc, 0, 0, kClientWidth, kClientHeight, bufferDc_, kClientInWindow.left,
               kClientInWindow.top, SRCCOPY);
      }
      EndPaint(window, &paint);
      return 0;
    }

    case WM_NCLBUTTONDOWN:
      if (wParam == HTSYSMENU) {
        POINT corner{kIconLeft, kIconTop + kIconSize + 2};
        RECT windowRect;
        GetWindowRect(window, &windowRect);
        ShowSystemMenu(windowRect.left + corner.x, windowRect.top + corner.y);
        return 0;
      }
      break;

    case WM_NCRBUTTONUP:
      if (wParam == HTCAPTION || wParam == HTSYSMENU) {
        ShowSystemMenu(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return 0;
      }
      break;

    case WM_ACTIVATE:
      // Every activation reaches OnActivate; it does its work only once.
      if (LOWORD(wParam) != WA_INACTIVE) Fire(&WindowEvents::OnActivate);
      return 0;

    case WM_TIMER:
      if (wParam == kStartTimerId) {
        Fire(&WindowEvents::OnStartTimer);
      } else if (wParam == kSweepTimerId) {
        OnAnimationTick();
      }
      return 0;

    case WM_CLOSE:
      if (!closing_) {
        closing_ = true;
        Fire(&WindowEvents::OnClose);
        if (window_ != nullptr) DestroyWindow(window_);
      }
      return 0;

    case WM_DESTROY:
      KillTimer(window, kStartTimerId);
      KillTimer(window, kSweepTimerId);
      animating_ = false;
      // The main window is gone: the application ends.
      PostQuitMessage(0);
      return 0;

    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      ReleaseBackBuffer();
      break;

    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32WindowHost::HitTest(LPARAM screenPoint) const {
  RECT windowRect;
  GetWindowRect(window_, &windowRect);
  const int x = static_cast<short>(LOWORD(screenPoint)) - windowRect.left;
  const int y = static_cast<short>(HIWORD(screenPoint)) - windowRect.top;
  if (x >= kIconLeft && x < kIconLeft + kIconSize && y >= kIconTop && y < kIconTop + kIconSize)
    return HTSYSMENU;
  if (y < kCaption && x >= kBorder && x < kWindowWidth - kBorder && y >= 1) return HTCAPTION;
  if (x >= kClientInWindow.left && x < kClientInWindow.right && y >= kClientInWindow.top &&
      y < kClientInWindow.bottom)
    return HTCLIENT;
  return HTBORDER;  // a fixed frame: nothing to size
}

void Win32WindowHost::ShowSystemMenu(int screenX, int screenY) {
  HMENU menu = GetSystemMenu(window_, FALSE);
  if (menu == nullptr) return;
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_RIGHTBUTTON, screenX,
                     screenY, 0, window_, nullptr));
  if (command != 0 && window_ != nullptr) SendMessageW(window_, WM_SYSCOMMAND, command, 0);
}

// ---- Drawing ---------------------------------------------------------------

bool Win32WindowHost::EnsureBackBuffer() {
  if (bufferDc_ != nullptr) return true;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kWindowWidth;
  info.bmiHeader.biHeight = -kWindowHeight;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  bufferDc_ = CreateCompatibleDC(screen);
  void* bits = nullptr;
  bufferBitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (bufferDc_ == nullptr || bufferBitmap_ == nullptr || bits == nullptr) {
    ReleaseBackBuffer();
    return false;
  }
  pixels_ = static_cast<std::uint32_t*>(bits);
  bufferOldBitmap_ = SelectObject(bufferDc_, bufferBitmap_);
  return true;
}

void Win32WindowHost::ReleaseBackBuffer() {
  if (bufferDc_ != nullptr && bufferOldBitmap_ != nullptr)
    SelectObject(bufferDc_, bufferOldBitmap_);
  if (bufferBitmap_ != nullptr) DeleteObject(bufferBitmap_);
  if (bufferDc_ != nullptr) DeleteDC(bufferDc_);
  bufferDc_ = nullptr;
  bufferBitmap_ = nullptr;
  bufferOldBitmap_ = nullptr;
  pixels_ = nullptr;
}

void Win32WindowHost::Render() {
  RenderFrame();
  RenderGauge();
}

void Win32WindowHost::RenderFrame() {
  GdiFlush();
  Canvas canvas(pixels_, kWindowWidth, kWindowHeight);
  const Palette& s = kSkin;

  canvas.Fill(0, 0, kWindowWidth, kWindowHeight, s.frame);
  canvas.VerticalGradient(1, 1, kWindowWidth - 2, kCaption - 2,
                          active_ ? s.captionTop : s.captionTopIdle,
                          active_ ? s.captionBottom : s.captionBottomIdle);
  canvas.Fill(1, 1, kWindowWidth - 2, 1, active_ ? s.captionGloss : s.captionTopIdle);
  canvas.Frame(0, 0, kWindowWidth, kWindowHeight, s.outline);
  // A dark line around the gauge's panel sets it into the frame.
  canvas.Frame(kClientInWindow.left - 1, kClientInWindow.top - 1, kClientWidth + 2,
               kClientHeight + 2, s.outline);

  // The system menu's icon: a rounded tile with an arrow into a tray.
  canvas.RoundRect(kIconLeft, kIconTop, kIconSize, kIconSize, 3.5, s.iconBorder, s.iconBorder);
  canvas.RoundRect(kIconLeft + 1, kIconTop + 1, kIconSize - 2, kIconSize - 2, 2.5, s.iconTop,
                   s.iconBottom);
  const int ix = kIconLeft;
  const int iy = kIconTop;
  canvas.Fill(ix + 7, iy + 3, 2, 5, s.iconGlyph);  // the arrow's stem
  for (int row = 0; row < 4; ++row)                // its head
    canvas.Fill(ix + 4 + row, iy + 7 + row, 8 - 2 * row, 1, s.iconGlyph);
  canvas.Fill(ix + 3, iy + 12, 10, 1, s.iconGlyph);  // the tray
  canvas.Fill(ix + 3, iy + 10, 1, 2, s.iconGlyph);
  canvas.Fill(ix + 12, iy + 10, 1, 2, s.iconGlyph);

  // The caption text, with a faint shadow under it.
  HGDIOBJ oldFont = captionFont_ != nullptr ? SelectObject(bufferDc_, captionFont_) : nullptr;
  SetBkMode(bufferDc_, TRANSPARENT);
  RECT text{kIconLeft + kIconSize + 7, 1, kWindowWidth - kBorder - 4, kCaption - 1};
  const UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
  auto colorRef = [](std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  };
  RECT shadow = text;
  OffsetRect(&shadow, 0, 1);
  SetTextColor(bufferDc_, colorRef(s.captionShadow));
  DrawTextW(bufferDc_, caption_.c_str(), -1, &shadow, format);
  SetTextColor(bufferDc_, colorRef(active_ ? s.captionText : s.captionTextIdle));
  DrawTextW(bufferDc_, caption_.c_str(), -1, &text, format);
  if (oldFont != nullptr) SelectObject(bufferDc_, oldFont);
  GdiFlush();
}

void Win32WindowHost::RenderGauge() {
  GdiFlush();
  Canvas canvas(pixels_, kWindowWidth, kWindowHeight);
  const Palette& s = kSkin;
  const int panelLeft = kClientInWindow.left;
  const int panelTop = kClientInWindow.top;
  canvas.VerticalGradient(panelLeft, panelTop, kClientWidth, kClientHeight, s.panelTop,
                          s.panelBottom);

  const int left = panelLeft + kGaugeLeft;
  const int top = panelTop + kGaugeTop;
  canvas.RoundRect(left, top, kGaugeWidth, kGaugeHeight, 3.0, s.gaugeBorder, s.gaugeBorder);

  // The bar inside the border: track, fill for the share of the range the value
  // has covered (none for an empty or reversed range), and the sweep's glint.
  const int innerLeft = left + 1;
  const int innerTop = top + 1;
  const int innerWidth = kGaugeWidth - 2;
  const int innerHeight = kGaugeHeight - 2;
  double share = 0.0;
  if (gaugeMax_ > gaugeMin_) {
    share = (static_cast<double>(gaugeValue_) - gaugeMin_) /
            (static_cast<double>(gaugeMax_) - gaugeMin_);
    share = std::clamp(share, 0.0, 1.0);
  }
  const int fillEnd = innerLeft + static_cast<int>(std::lround(share * innerWidth));

  const double bandWidth = 56.0;
  double bandCentre = -1e9;
  if (animating_ && sweepFrame_ >= 0) {
    const double travel = innerWidth + bandWidth;
    bandCentre = innerLeft - bandWidth / 2 + travel * sweepFrame_ / (kSweepFrames - 1);
  }

  for (int y = innerTop; y < innerTop + innerHeight; ++y) {
    const double t = static_cast<double>(y - innerTop) / (innerHeight - 1);
    const std::uint32_t track = Mix(s.trackTop, s.trackBottom, t);
    std::uint32_t fill = Mix(s.fillTop, s.fillBottom, t);
    if (y == innerTop) fill = s.fillGloss;
    for (int x = innerLeft; x < innerLeft + innerWidth; ++x) {
      const double coverage =
          RoundRectCoverage(x, y, innerLeft, innerTop, innerWidth, innerHeight, 2.0);
      if (coverage <= 0.0) continue;
      const bool filled = x < fillEnd;
      std::uint32_t color = filled ? fill : track;
      if (filled && x == fillEnd - 1 && fillEnd < innerLeft + innerWidth) color = s.fillEdge;
      const double distance = std::abs((x + 0.5) - bandCentre);
      if (distance < bandWidth / 2) {
        const double glint = 0.5 + 0.5 * std::cos(3.14159265358979 * distance / (bandWidth / 2));
        color = filled ? Mix(color, s.sweep, 0.55 * glint) : Mix(color, s.sweepTrack, 0.35 * glint);
      }
      canvas.Put(x, y, color, coverage);
    }
  }
}

void Win32WindowHost::PaintFrameNow() {
  if (window_ == nullptr || !EnsureBackBuffer()) return;
  Render();
  HDC dc = GetWindowDC(window_);
  if (dc == nullptr) return;
  ExcludeClipRect(dc, kClientInWindow.left, kClientInWindow.top, kClientInWindow.right,
                  kClientInWindow.bottom);
  BitBlt(dc, 0, 0, kWindowWidth, kWindowHeight, bufferDc_, 0, 0, SRCCOPY);
  ReleaseDC(window_, dc);
}

void Win32WindowHost::PaintClientNow() {
  if (window_ == nullptr || !EnsureBackBuffer()) return;
  RenderGauge();
  HDC dc = GetDC(window_);
  if (dc == nullptr) return;
  BitBlt(dc, 0, 0, kClientWidth, kClientHeight, bufferDc_, kClientInWindow.left,
         kClientInWindow.top, SRCCOPY);
  ReleaseDC(window_, dc);
}

}  // namespace tolvane::platform
