#include "platform/win32/Win32Window.h"

#include <algorithm>
#include <stdexcept>

#include "platform/skin/Canvas.h"
#include "platform/skin/Palette.h"
#include "platform/skin/WindowLook.h"
#include "platform/win32/Win32Dpi.h"

#ifndef WM_GETDPISCALEDSIZE
// Some SDK settings leave this message undefined.
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

namespace tolvane::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"TolvaneUpdateWindow";
constexpr wchar_t kApplicationTitle[] = L"Tolvane";
// Setting a timer whose id is already running on the window replaces it, which OnAnimationTick
// uses to change the sweep's pace.
constexpr UINT_PTR kStartTimerId = 1;
constexpr UINT_PTR kSweepTimerId = 2;
constexpr UINT_PTR kHeldPaintTimerId = 3;
constexpr int kIconId = 1;  // the program's icon, when it has one

// Converts in two passes, first to learn the length and then to fill the string. Empty input and a
// failed conversion both give an empty string, so a caller can try another code page.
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
    : instance_(instance),
      layout_(skin::SkinLayout::ForDpi(skin::SkinLayout::kBaseDpi)),
      caption_(Widen(skin::kCaptionChecking, CP_ACP)) {}

Win32WindowHost::~Win32WindowHost() {
  events_ = nullptr;  // the window's logic may be gone already
  // Sends WM_DESTROY and WM_NCDESTROY before returning, so HandleMessage still runs here and needs
  // the members intact.
  if (window_ != nullptr) DestroyWindow(window_);
  ReleaseBackBuffer();
  if (captionFont_ != nullptr) DeleteObject(captionFont_);
}

// Keeps a reference to events, which must outlive its use by the window. OnCreate already runs
// inside CreateWindowExW, before this method returns. Throws when no window results.
void Win32WindowHost::Create(WindowEvents& events) {
  events_ = &events;

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Win32WindowHost::WindowProc;
  windowClass.hInstance = instance_;
  windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(kIconId));
  if (windowClass.hIcon == nullptr)
    windowClass.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));    // IDI_APPLICATION
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);  // a second host finds the class already there

  // The window opens on the primary monitor, at its scale.
  layout_ = skin::SkinLayout::ForDpi(PrimaryMonitorDpi());
  // Layout and font must be ready before the window is made, since its first messages already
  // measure the frame with them.
  CreateCaptionFont();

  // Centred on the screen, as the whole window.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - layout_.windowWidth) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - layout_.windowHeight) / 2;
  // A popup with a system menu: no frame or buttons from the system, the skin
  // draws its own, and Alt+F4 and the system menu still close it.
  HWND window = CreateWindowExW(
      WS_EX_APPWINDOW, kWindowClass, caption_.c_str(), WS_POPUP | WS_SYSMENU | WS_CLIPCHILDREN,
      left, top, layout_.windowWidth, layout_.windowHeight, nullptr, nullptr, instance_, this);
  if (window == nullptr) throw std::runtime_error("The update window could not be created");

  // The system menu offers what the window can do: move and close.
  if (HMENU menu = GetSystemMenu(window, FALSE)) {
    DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_MINIMIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
  }

  // The system may have put it on a monitor of another scale.
  const int dpi = WindowDpi(window);
  if (dpi != layout_.dpi) ApplyDpi(dpi, nullptr);
}

void Win32WindowHost::CreateCaptionFont() {
  if (captionFont_ != nullptr) DeleteObject(captionFont_);
  captionFont_ = CreateFontW(-layout_.captionFontHeight, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, skin::kCaptionFontFace);
}

// Switches everything that depends on scale. Only the corner of position is used, as the size
// comes from the layout; without a position the window is centred on the primary screen.
void Win32WindowHost::ApplyDpi(int dpi, const RECT* position) {
  layout_ = skin::SkinLayout::ForDpi(dpi);
  ReleaseBackBuffer();
  CreateCaptionFont();
  if (window_ == nullptr) return;
  int left = (GetSystemMetrics(SM_CXSCREEN) - layout_.windowWidth) / 2;
  int top = (GetSystemMetrics(SM_CYSCREEN) - layout_.windowHeight) / 2;
  if (position != nullptr) {
    left = position->left;
    top = position->top;
  }
  // SWP_FRAMECHANGED forces a new WM_NCCALCSIZE, so the client area follows the new border and
  // caption even when the size stays the same.
  SetWindowPos(window_, nullptr, left, top, layout_.windowWidth, layout_.windowHeight,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
}

int Win32WindowHost::Run(int showCommand) {
  if (window_ != nullptr) {
    ShowWindow(window_, showCommand);
    // Showing the window can activate it and so run OnActivate, which may close it; hence the
    // second check.
    if (window_ != nullptr) UpdateWindow(window_);
  }
  MSG message;
  while (!terminated_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {  // WM_QUIT
      terminated_ = true;
      break;
    }
    // GetMessageW reports an error as -1, which would pass as true if only tested against zero.
    if (got == -1) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

// Keeps the window responsive from within a running handler. The held gauge paint comes first, so
// the interval that limits message checks does not delay it. Handlers may run again inside this
// call, as it dispatches whatever is queued.
void Win32WindowHost::ProcessMessages() {
  PaintHeldGauge();
  const auto now = std::chrono::steady_clock::now();
  if (messagesChecked_ && now - lastMessageCheck_ < kMessageCheckInterval) return;
  messagesChecked_ = true;
  lastMessageCheck_ = now;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // Peeking has removed the quit message, so Run could not receive it any more; terminated_
    // carries the news to its loop.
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

// Stores the values before asking the throttle, so a held paint later shows the newest state
// rather than the one that was held. The throttle decides by fill width in pixels, not by the raw
// value.
void Win32WindowHost::PaintGauge(int minValue, int maxValue, int value) {
  gaugeMin_ = minValue;
  gaugeMax_ = maxValue;
  gaugeValue_ = value;
  switch (gaugeThrottle_.Want(skin::GaugeFillWidth(layout_, minValue, maxValue, value))) {
    case skin::GaugePaintThrottle::Decision::PaintNow:
      PaintClientNow();
      break;
    case skin::GaugePaintThrottle::Decision::Held:
      ArmHeldPaintTimer();
      break;
    case skin::GaugePaintThrottle::Decision::Nothing:
      break;
  }
}

void Win32WindowHost::PaintHeldGauge() {
  if (gaugeThrottle_.HeldPaintDue()) PaintClientNow();
}

void Win32WindowHost::ArmHeldPaintTimer() {
  // One timer for the whole wait: setting a timer is a trip to the window system.
  if (heldPaintTimer_ || window_ == nullptr) return;
  // Rounded up, so that 2.1 ms waits 3 and does not fire too early; an expired wait still gets 1
  // ms.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(gaugeThrottle_.UntilDue());
  heldPaintTimer_ = SetTimer(window_, kHeldPaintTimerId,
                             static_cast<UINT>(std::max<long long>(1, wait.count())), nullptr) != 0;
}

void Win32WindowHost::RepaintNow() {
  if (window_ == nullptr) return;
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
}

void Win32WindowHost::StartGaugeAnimation() {
  animating_ = true;
  sweepFrame_ = 0;
  // Without a window the state is still set, but no timer drives it.
  if (window_ != nullptr) SetTimer(window_, kSweepTimerId, kSweepFrameMs, nullptr);
  PaintClientNow();
}

void Win32WindowHost::StopGaugeAnimation() {
  animating_ = false;
  sweepFrame_ = -1;
  if (window_ != nullptr) KillTimer(window_, kSweepTimerId);
  PaintClientNow();
}

// Steps through frames 0 to kSweepFrames - 1, then shows no sweep (-1) for the length of the pause
// and starts again at 0. Each change of phase sets the same timer to the other interval.
void Win32WindowHost::OnAnimationTick() {
  if (!animating_ || window_ == nullptr) return;
  if (sweepFrame_ >= 0 && ++sweepFrame_ >= skin::kSweepFrames) {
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
  // A hidden window is not used as owner; message boxes then stand alone.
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

// The way by which window messages reach the logic. Does nothing once the destructor has cleared
// events_.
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
  // WM_NCCREATE carries the host pointer given to CreateWindowExW. Storing it here lets later
  // messages find the object; any that arrive earlier get the default handling.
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
  // A copy, because a handler can destroy the window and so clear window_ while this call is still
  // running.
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
      // What remains is the client area. With a border of 4 and a caption of 30, a 400 x 200
      // window would keep 392 x 166.
      rect->left += layout_.border;
      rect->top += layout_.caption;
      rect->right -= layout_.border;
      rect->bottom -= layout_.border;
      return 0;
    }

    case WM_NCHITTEST:
      return HitTest(lParam);

    case WM_GETDPISCALEDSIZE: {
      // The size at the new scale is ours to say: the skin's rounding, not a
      // straight scaling of the present size.
      const skin::SkinLayout scaled = skin::SkinLayout::ForDpi(static_cast<int>(wParam));
      auto* size = reinterpret_cast<SIZE*>(lParam);
      size->cx = scaled.windowWidth;
      size->cy = scaled.windowHeight;
      return TRUE;
    }

    case WM_DPICHANGED:
      // Moved to a monitor of another scale, or its scale changed.
      ApplyDpi(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;

    // Not passed on to the default procedure, which would draw the system's own caption over the
    // skin. TRUE lets the change of activation proceed.
    case WM_NCACTIVATE:
      active_ = wParam != 0;
      PaintFrameNow();
      return TRUE;

    case WM_NCPAINT:
      PaintFrameNow();
      return 0;

    case WM_ERASEBKGND:
      // Claims the background is erased; WM_PAINT covers the client area from the bitmap, so
      // erasing would only flicker.
      return 1;

    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint and EndPaint run even without a bitmap, since otherwise the area stays invalid
      // and WM_PAINT keeps coming.
      HDC dc = BeginPaint(window, &paint);
      if (EnsureBackBuffer()) {
        RenderGauge();
        const skin::Rect& client = layout_.client;
        BitBlt(dc, 0, 0, client.width, client.height, bufferDc_, client.left, client.top, SRCCOPY);
      }
      EndPaint(window, &paint);
      return 0;
    }

    case WM_NCLBUTTONDOWN:
      if (wParam == HTSYSMENU) {
        RECT windowRect;
        GetWindowRect(window, &windowRect);
        ShowSystemMenu(windowRect.left + layout_.icon.left,
                       windowRect.top + layout_.icon.Bottom() + layout_.Scale(2));
        return 0;
      }
      break;

    case WM_NCRBUTTONUP:
      if (wParam == HTCAPTION || wParam == HTSYSMENU) {
        // Screen coordinates are signed: on a monitor left of the primary one, 0xFF38 means -200,
        // not 65336.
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
      } else if (wParam == kHeldPaintTimerId) {
        // Windows timers repeat, so this one is stopped after its first tick. The flag is cleared
        // before the last step, or ArmHeldPaintTimer would return without setting a new one.
        KillTimer(window, kHeldPaintTimerId);
        heldPaintTimer_ = false;
        PaintHeldGauge();
        if (gaugeThrottle_.Held()) ArmHeldPaintTimer();
      }
      return 0;

    case WM_CLOSE:
      // OnClose can lead to another WM_CLOSE, through Close or dispatched messages; the flag keeps
      // it to one run.
      if (!closing_) {
        closing_ = true;
        Fire(&WindowEvents::OnClose);
        if (window_ != nullptr) DestroyWindow(window_);
      }
      return 0;

    case WM_DESTROY:
      KillTimer(window, kStartTimerId);
      KillTimer(window, kSweepTimerId);
      KillTimer(window, kHeldPaintTimerId);
      heldPaintTimer_ = false;
      animating_ = false;
      // The main window is gone: the application ends.
      PostQuitMessage(0);
      return 0;

    case WM_NCDESTROY:
      // Last message of the window: with the pointer cleared, nothing reaches the host through
      // this handle again.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      ReleaseBackBuffer();
      break;

    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Works in window coordinates, the same as the layout's. The icon is tested before the caption
// band, so that it opens the menu instead of dragging the window.
LRESULT Win32WindowHost::HitTest(LPARAM screenPoint) const {
  RECT windowRect;
  GetWindowRect(window_, &windowRect);
  const int x = static_cast<short>(LOWORD(screenPoint)) - windowRect.left;
  const int y = static_cast<short>(HIWORD(screenPoint)) - windowRect.top;
  if (layout_.icon.Contains(x, y)) return HTSYSMENU;
  const skin::Rect captionBand{layout_.border, layout_.Scale(1),
                               layout_.windowWidth - 2 * layout_.border,
                               layout_.caption - layout_.Scale(1)};
  if (captionBand.Contains(x, y)) return HTCAPTION;
  if (layout_.client.Contains(x, y)) return HTCLIENT;
  return HTBORDER;  // a fixed frame: nothing to size
}

void Win32WindowHost::ShowSystemMenu(int screenX, int screenY) {
  HMENU menu = GetSystemMenu(window_, FALSE);
  if (menu == nullptr) return;
  // TPM_RETURNCMD hands back the chosen command, or 0 when the menu is dismissed. Messages run
  // while the menu is open, so the window may be gone afterwards.
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_RIGHTBUTTON, screenX,
                     screenY, 0, window_, nullptr));
  if (command != 0 && window_ != nullptr) SendMessageW(window_, WM_SYSCOMMAND, command, 0);
}

// ---- Drawing ---------------------------------------------------------------

bool Win32WindowHost::EnsureBackBuffer() {
  // An existing bitmap is kept as it is; after a change of layout_ ReleaseBackBuffer must run
  // first, or the size would be stale.
  if (bufferDc_ != nullptr) return true;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = layout_.windowWidth;
  info.bmiHeader.biHeight = -layout_.windowHeight;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  // With 32 bits a pixel, rows need no padding and pixels_ can be handed to the canvas as a plain
  // array.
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
  // A bitmap cannot be deleted while selected into a DC, so the old one goes back first. Also
  // serves to clean up a half-built buffer, and may be called repeatedly.
  if (bufferDc_ != nullptr && bufferOldBitmap_ != nullptr)
    SelectObject(bufferDc_, bufferOldBitmap_);
  if (bufferBitmap_ != nullptr) DeleteObject(bufferBitmap_);
  if (bufferDc_ != nullptr) DeleteDC(bufferDc_);
  bufferDc_ = nullptr;
  bufferBitmap_ = nullptr;
  bufferOldBitmap_ = nullptr;
  pixels_ = nullptr;
}

skin::GaugeLook Win32WindowHost::CurrentGaugeLook() const {
  skin::GaugeLook look;
  look.fillWidth = skin::GaugeFillWidth(layout_, gaugeMin_, gaugeMax_, gaugeValue_);
  // -1 stands for no sweep.
  look.sweepFrame = animating_ ? sweepFrame_ : -1;
  return look;
}

void Win32WindowHost::RenderFrame() {
  GdiFlush();  // GDI may still be writing to the pixels
  skin::Canvas canvas(pixels_, layout_.windowWidth, layout_.windowHeight);
  skin::PaintFrame(canvas, layout_, active_);
  RenderCaptionText();
}

void Win32WindowHost::RenderCaptionText() {
  // The text, with a faint shadow under it.
  const skin::Palette& p = skin::kPalette;
  HGDIOBJ oldFont = captionFont_ != nullptr ? SelectObject(bufferDc_, captionFont_) : nullptr;
  SetBkMode(bufferDc_, TRANSPARENT);
  const skin::Rect& box = layout_.captionText;
  RECT text{box.left, box.top, box.Right(), box.Bottom()};
  const UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
  auto colorRef = [](skin::Rgb rgb) {
    // The skin keeps red in the high byte, GDI in the low one: 0x112233 becomes 0x332211.
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  };
  RECT shadow = text;
  OffsetRect(&shadow, 0, layout_.Scale(1));
  SetTextColor(bufferDc_, colorRef(p.captionShadow));
  DrawTextW(bufferDc_, caption_.c_str(), -1, &shadow, format);
  SetTextColor(bufferDc_, colorRef(active_ ? p.captionText : p.captionTextIdle));
  DrawTextW(bufferDc_, caption_.c_str(), -1, &text, format);
  if (oldFont != nullptr) SelectObject(bufferDc_, oldFont);
  // Finishes the text before code touches the pixels directly again.
  GdiFlush();
}

void Win32WindowHost::RenderGauge() {
  GdiFlush();
  skin::Canvas canvas(pixels_, layout_.windowWidth, layout_.windowHeight);
  const skin::GaugeLook look = CurrentGaugeLook();
  skin::PaintGauge(canvas, layout_, look);
  // What is rendered goes on the screen right after.
  gaugeThrottle_.Painted(look.fillWidth);
  ++gaugePaints_;
}

// Draws the non-client area at once, without waiting for WM_NCPAINT. The window DC starts at the
// window's corner, so bitmap and screen positions agree.
void Win32WindowHost::PaintFrameNow() {
  if (window_ == nullptr || !EnsureBackBuffer()) return;
  RenderFrame();
  HDC dc = GetWindowDC(window_);
  if (dc == nullptr) return;
  const skin::Rect& client = layout_.client;
  // Keeps the copy off the client area, which PaintClientNow and WM_PAINT fill.
  ExcludeClipRect(dc, client.left, client.top, client.Right(), client.Bottom());
  BitBlt(dc, 0, 0, layout_.windowWidth, layout_.windowHeight, bufferDc_, 0, 0, SRCCOPY);
  ReleaseDC(window_, dc);
}

void Win32WindowHost::PaintClientNow() {
  if (window_ == nullptr || !EnsureBackBuffer()) return;
  RenderGauge();
  HDC dc = GetDC(window_);
  if (dc == nullptr) return;
  const skin::Rect& client = layout_.client;
  // The client DC starts at the client's corner, so only the source is offset within the bitmap.
  BitBlt(dc, 0, 0, client.width, client.height, bufferDc_, client.left, client.top, SRCCOPY);
  ReleaseDC(window_, dc);
}

}  // namespace tolvane::platform
