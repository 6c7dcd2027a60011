// The Win32 window host under Wine: the window's size and place, the order of its
// events, the close paths, the message boxes and what the gauge shows.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/Win32Window.h"

#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

namespace tolvane::platform {
namespace {

class ScriptedEvents : public WindowEvents {
 public:
  void OnCreate() override { Run("create", onCreate); }
  void OnActivate() override { Run("activate", onActivate); }
  void OnStartTimer() override { Run("timer", onTimer); }
  void OnClose() override { Run("close", onClose); }

  std::function<void()> onCreate, onActivate, onTimer, onClose;
  std::vector<std::string> log;

 private:
  void Run(const char* name, const std::function<void()>& action) {
    log.push_back(name);
    if (action) action();
  }
};

struct SeenBox {
  std::wstring caption;
  std::wstring text;
};

// Answers the application's message boxes from a second thread: reads each box's
// caption and text, then presses its OK button.
class BoxAnswerer {
 public:
  BoxAnswerer() : thread_([this] { Loop(); }) {}
  ~BoxAnswerer() {
    stop_ = true;
    thread_.join();
  }
  std::vector<SeenBox> Seen() {
    std::vector<SeenBox> copy;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      copy = seen_;
    }
    return copy;
  }
  // Runs on the answering thread after each box is answered.
  std::function<void(std::size_t count)> afterAnswer;

 private:
  static BOOL CALLBACK CollectText(HWND child, LPARAM param) {
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (lstrcmpiW(className, L"Static") == 0) {
      wchar_t text[512] = {};
      GetWindowTextW(child, text, 512);
      if (text[0] != 0) *reinterpret_cast<std::wstring*>(param) += text;
    }
    return TRUE;
  }
  void Loop() {
    while (!stop_) {
      // Other programs on the same desktop may show boxes too: only ours count.
      HWND box = nullptr;
      for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w != nullptr;
           w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(w)) {
          box = w;
          break;
        }
      }
      if (box != nullptr) {
        SeenBox seen;
        wchar_t caption[256] = {};
        GetWindowTextW(box, caption, 256);
        seen.caption = caption;
        EnumChildWindows(box, &BoxAnswerer::CollectText, reinterpret_cast<LPARAM>(&seen.text));
        std::size_t count;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          seen_.push_back(seen);
          count = seen_.size();
        }
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        while (IsWindow(box) && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (afterAnswer) afterAnswer(count);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<SeenBox> seen_;
  std::thread thread_;
};

// Ends a test that went wrong instead of hanging it: closes the window after a while.
void CALLBACK SafetyClose(HWND window, UINT, UINT_PTR, DWORD) {
  PostMessageW(window, WM_CLOSE, 0, 0);
}
void ArmSafetyClose(HWND window) { SetTimer(window, 99, 20000, &SafetyClose); }

// Runs `action` from the message loop after `ms` milliseconds (one at a time).
std::function<void()> laterAction;
void CALLBACK RunLaterNow(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  if (laterAction) laterAction();
}
void RunLater(HWND window, UINT ms, std::function<void()> action) {
  laterAction = std::move(action);
  SetTimer(window, 98, ms, &RunLaterNow);
}

// The screen's scale this run expects (its Wine prefix's LogPixels): 96 unless
// TOLVANE_EXPECTED_DPI says otherwise.
int ExpectedDpi() {
  const char* value = std::getenv("TOLVANE_EXPECTED_DPI");
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 96;
}

HWND WindowOf(const Win32WindowHost& host) { return reinterpret_cast<HWND>(host.Handle()); }

TEST(Win32WindowHost, OpensCentredAtItsSizeAndRunsItsEventsInOrder) {
  Win32WindowHost host(GetModuleHandleW(nullptr));
  ScriptedEvents events;
  RECT client{}, frame{};
  wchar_t title[64] = {};
  bool visibleAtCreate = true;
  auto armed = std::chrono::steady_clock::now();
  long long timerDelayMs = -1;

  events.onCreate = [&] {
    HWND window = WindowOf(host);
    ASSERT_NE(window, nullptr);
    visibleAtCreate = IsWindowVisible(window) != FALSE;
    ArmSafetyClose(window);
  };
  events.onActivate = [&] {
    if (std::count(events.log.begin(), events.log.end(), "activate") > 1) return;
    HWND window = WindowOf(host);
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    GetWindowTextW(window, title, 64);
    armed = std::chrono::steady_clock::now();
    host.EnableStartTimer(true);
  };
  events.onTimer = [&] {
    timerDelayMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - armed)
                       .count();
    host.EnableStartTimer(false);
    host.StartGaugeAnimation();
    host.SetCaption("Update...");
    host.PaintGauge(0, 100, 40);
    host.ProcessMessages();
    EXPECT_FALSE(host.ApplicationTerminated());
    host.Close();  // as the run ends
    events.log.push_back("after close");
  };

  host.Create(events);
  EXPECT_EQ(events.log, std::vector<std::string>{"create"});
  EXPECT_EQ(host.Run(), 0);

  EXPECT_FALSE(visibleAtCreate);
  // 336 x 31 at 100 %, scaled with the screen.
  const int dpi = ExpectedDpi();
  EXPECT_EQ(host.Layout().dpi, dpi);
  EXPECT_EQ(client.right - client.left, MulDiv(336, dpi, 96));
  EXPECT_EQ(client.bottom - client.top, MulDiv(31, dpi, 96));
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  EXPECT_EQ(std::wstring(title), L"Update Checking...");
  EXPECT_GE(timerDelayMs, 80);
  EXPECT_LT(timerDelayMs, 5000);

  // Activation may come more than once; the rest comes once, in this order.
  std::vector<std::string> order;
  for (const auto& e : events.log)
    if (e != "activate" || std::find(order.begin(), order.end(), e) == order.end())
      order.push_back(e);
  EXPECT_EQ(order,
            (std::vector<std::string>{"create", "activate", "timer", "close", "after close"}));
  EXPECT_TRUE(host.ApplicationTerminated());
  EXPECT_EQ(host.Handle(), 0u);
}

TEST(Win32WindowHost, UserCloseDuringAHandlerEndsTheApplicationOnceTheHandlerReturns) {
  Win32WindowHost host(GetModuleHandleW(nullptr));
  ScriptedEvents events;
  bool terminatedInHandler = false;
  events.onCreate = [&] { ArmSafetyClose(WindowOf(host)); };
  events.onActivate = [&] { host.EnableStartTimer(true); };
  events.onTimer = [&] {
    host.EnableStartTimer(false);
    PostMessageW(WindowOf(host), WM_CLOSE, 0, 0);  // the user closes the window
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!host.ApplicationTerminated() && std::chrono::steady_clock::now() < until) {
      host.ProcessMessages();
      Sleep(10);
    }
    terminatedInHandler = host.ApplicationTerminated();
    events.log.push_back("pumped");
    host.Close();  // the run's own close comes after the window has gone
  };
  host.Create(events);
  EXPECT_EQ(host.Run(), 0);
  EXPECT_TRUE(terminatedInHandler);
  EXPECT_EQ(std::count(events.log.begin(), events.log.end(), "close"), 1);
  const auto close = std::find(events.log.begin(), events.log.end(), "close");
  const auto pumped = std::find(events.log.begin(), events.log.end(), "pumped");
  EXPECT_LT(close, pumped);
  EXPECT_EQ(std::count(events.log.begin(), events.log.end(), "timer"), 1);
}

TEST(Win32WindowHost, EscapingErrorsShowTheErrorBoxAndTheApplicationCarriesOn) {
  Win32WindowHost host(GetModuleHandleW(nullptr));
  ScriptedEvents events;
  BoxAnswerer answerer;
  answerer.afterAnswer = [&](std::size_t count) {
    if (count == 2) PostMessageW(WindowOf(host), WM_CLOSE, 0, 0);
  };
  events.onCreate = [&] {
    ArmSafetyClose(WindowOf(host));
    throw std::runtime_error("create failed");
  };
  events.onActivate = [&] {
    if (std::count(events.log.begin(), events.log.end(), "activate") == 1)
      host.EnableStartTimer(true);
  };
  events.onTimer = [&] {
    host.EnableStartTimer(false);
    throw std::runtime_error("run failed");
  };
  host.Create(events);
  EXPECT_EQ(host.Run(), 0);

  const std::vector<SeenBox> boxes = answerer.Seen();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, L"Tolvane");
  EXPECT_EQ(boxes[0].text, L"create failed");
  EXPECT_EQ(boxes[1].caption, L"Tolvane");
  EXPECT_EQ(boxes[1].text, L"run failed");
  EXPECT_EQ(std::count(events.log.begin(), events.log.end(), "timer"), 1);
  EXPECT_EQ(std::count(events.log.begin(), events.log.end(), "close"), 1);
}

TEST(Win32WindowHost, TheMessageInTheKoreanCodePageReadsRight) {
  Win32WindowHost host(GetModuleHandleW(nullptr));
  ScriptedEvents events;
  BoxAnswerer answerer;
  // "The server cannot be reached. Please try again a little later." in CP949.
  const std::string cp949 =
      "\xbc\xad\xb9\xf6\xbf\xcd \xc1\xa2\xbc\xd3\xc7\xd2 \xbc\xf6 \xbe\xf8\xbd\xc0\xb4\xcf"
      "\xb4\xd9. \xc0\xe1\xbd\xc3\xc8\xc4 \xbb\xe7\xbf\xeb\xc7\xd8 \xc1\xd6\xbc\xbc\xbf\xe4.";
  events.onCreate = [&] { ArmSafetyClose(WindowOf(host)); };
  events.onActivate = [&] {
    if (std::count(events.log.begin(), events.log.end(), "activate") == 1)
      host.EnableStartTimer(true);
  };
  events.onTimer = [&] {
    host.EnableStartTimer(false);
    host.ShowMessage(cp949);
    host.Close();
  };
  host.Create(events);
  EXPECT_EQ(host.Run(), 0);
  const std::vector<SeenBox> boxes = answerer.Seen();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Tolvane");
  EXPECT_EQ(boxes[0].text,
            L"\uC11C\uBC84\uC640 \uC811\uC18D\uD560 \uC218 \uC5C6\uC2B5\uB2C8\uB2E4. "
            L"\uC7A0\uC2DC\uD6C4 \uC0AC\uC6A9\uD574 \uC8FC\uC138\uC694.");
}

// Processes messages for a while, as the run's waits do: a gauge change that came
// too soon after the last paint reaches the screen in that time.
void PumpFor(Win32WindowHost& host, std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    host.ProcessMessages();
    Sleep(5);
  }
}

// The gauge's bar as the screen shows it: is the pixel at `share` of its width
// part of the fill (a strong blue) or of the empty track (a light grey)?
bool FilledAt(const Win32WindowHost& host, double share) {
  const skin::Rect bar = skin::GaugeBar(host.Layout());
  const int x = bar.left + static_cast<int>(share * bar.width);
  const int y = bar.top + bar.height / 2;
  HWND window = WindowOf(host);
  HDC dc = GetDC(window);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return GetBValue(c) > GetRValue(c) + 60;
}

TEST(Win32WindowHost, TheGaugeFillsInProportionToItsRange) {
  Win32WindowHost host(GetModuleHandleW(nullptr));
  ScriptedEvents events;
  struct Case {
    int minValue, maxValue, value;
    double at;
    bool filled;
  };
  const std::vector<Case> cases = {
      {0, 100, 0, 0.02, false},  {0, 100, 50, 0.45, true}, {0, 100, 50, 0.55, false},
      {0, 100, 100, 0.98, true}, {0, 4, 1, 0.20, true},    {0, 4, 1, 0.30, false},
      {10, 20, 15, 0.45, true},  {0, -1, -1, 0.02, false}, {0, 0, 0, 0.50, false},
      {0, 100, 250, 0.98, true},
  };
  std::vector<bool> seen;
  events.onCreate = [&] {
    ArmSafetyClose(WindowOf(host));
    // Out of the way of other programs' windows, which open centred: what the
    // screen shows of the gauge must be this window's.
    SetWindowPos(WindowOf(host), HWND_TOPMOST, 8, 8, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  };
  events.onActivate = [&] {
    if (std::count(events.log.begin(), events.log.end(), "activate") == 1)
      host.EnableStartTimer(true);
  };
  events.onTimer = [&] {
    host.EnableStartTimer(false);
    for (const Case& c : cases) {
      host.PaintGauge(c.minValue, c.maxValue, c.value);
      PumpFor(host, std::chrono::milliseconds(60));
      seen.push_back(FilledAt(host, c.at));
    }
    host.Close();
  };
  host.Create(events);
  EXPECT_EQ(host.Run(), 0);
  ASSERT_EQ(seen.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(seen[i], cases[i].filled)
        << "range " << cases[i].minValue << ".." << cases[i].maxValue << ", value "
        << cases[i].value << ", at " << cases[i].at;
}

TEST(Win32WindowHost, AMonitorOfAnotherScaleGetsTheSkinAtThatScale) {
  // What the system sends when the window moves to such a monitor: first a
  // question for the size there, then the change with a place for the window.
  struct Case {
    int dpi;
  };
  const Case cases[] = {{144}, {192}, {120}, {96}};
  struct Seen {
    SIZE asked{};
    RECT window{}, client{};
    int layoutDpi = 0;
    bool halfFilled = false, pastHalfFilled = true;
  };
  std::vector<Seen> seen;
  Win32WindowHost host(GetModuleHandleW(nullptr));
  ScriptedEvents events;
  events.onCreate = [&] {
    ArmSafetyClose(WindowOf(host));
    SetWindowPos(WindowOf(host), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  };
  events.onActivate = [&] {
    if (std::count(events.log.begin(), events.log.end(), "activate") == 1)
      host.EnableStartTimer(true);
  };
  events.onTimer = [&] {
    host.EnableStartTimer(false);
    HWND window = WindowOf(host);
    for (const Case& c : cases) {
      Seen s;
      SendMessageW(window, WM_GETDPISCALEDSIZE, static_cast<WPARAM>(c.dpi),
                   reinterpret_cast<LPARAM>(&s.asked));
      RECT suggested{16, 24, 16 + s.asked.cx, 24 + s.asked.cy};
      SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi),
                   reinterpret_cast<LPARAM>(&suggested));
      GetWindowRect(window, &s.window);
      GetClientRect(window, &s.client);
      s.layoutDpi = host.Layout().dpi;
      host.PaintGauge(0, 100, 50);
      PumpFor(host, std::chrono::milliseconds(60));
      s.halfFilled = FilledAt(host, 0.45);
      s.pastHalfFilled = FilledAt(host, 0.55);
      host.PaintGauge(0, 100, 0);
      seen.push_back(s);
    }
    host.Close();
  };
  host.Create(events);
  EXPECT_EQ(host.Run(), 0);
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const int dpi = cases[i].dpi;
    const Seen& s = seen[i];
    SCOPED_TRACE(dpi);
    // The frame: 4 pixels on three sides and a 26-pixel caption band, scaled.
    const int width = MulDiv(336, dpi, 96) + 2 * MulDiv(4, dpi, 96);
    const int height = MulDiv(31, dpi, 96) + MulDiv(26, dpi, 96) + MulDiv(4, dpi, 96);
    EXPECT_EQ(s.asked.cx, width);
    EXPECT_EQ(s.asked.cy, height);
    EXPECT_EQ(s.window.left, 16);
    EXPECT_EQ(s.window.top, 24);
    EXPECT_EQ(s.window.right - s.window.left, width);
    EXPECT_EQ(s.window.bottom - s.window.top, height);
    EXPECT_EQ(s.client.right, MulDiv(336, dpi, 96));
    EXPECT_EQ(s.client.bottom, MulDiv(31, dpi, 96));
    EXPECT_EQ(s.layoutDpi, dpi);
    EXPECT_TRUE(s.halfFilled);
    EXPECT_FALSE(s.pastHalfFilled);
  }
}

TEST(Win32WindowHost, ABurstOfGaugeChangesPaintsRarelyAndEndsWithTheLastOnScreen) {
  // The run's progress comes far faster than a person can see: once the burst is
  // over the screen shows its last value, whether the run goes on processing
  // messages or returns to the message loop.
  struct Case {
    bool pumpAfter;
  };
  const Case cases[] = {{true}, {false}};
  constexpr int kMax = 200000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pumpAfter ? "run processes messages" : "back to the message loop");
    Win32WindowHost host(GetModuleHandleW(nullptr));
    ScriptedEvents events;
    std::uint64_t paints = 0;
    long long burstUs = 0;
    bool partShown = false, restShown = true;
    events.onCreate = [&] {
      ArmSafetyClose(WindowOf(host));
      SetWindowPos(WindowOf(host), HWND_TOPMOST, 8, 8, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    };
    events.onActivate = [&] {
      if (std::count(events.log.begin(), events.log.end(), "activate") == 1)
        host.EnableStartTimer(true);
    };
    auto look = [&] {
      partShown = FilledAt(host, 0.28);
      restShown = FilledAt(host, 0.32);
      host.Close();
    };
    events.onTimer = [&] {
      host.EnableStartTimer(false);
      const std::uint64_t before = host.GaugePaints();
      const auto start = std::chrono::steady_clock::now();
      for (int v = 0; v <= kMax; v += 2) host.PaintGauge(0, kMax, v);           // up, and ...
      for (int v = kMax; v >= kMax * 3 / 10; --v) host.PaintGauge(0, kMax, v);  // ... down to 30 %
      burstUs = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
      paints = host.GaugePaints() - before;
      if (c.pumpAfter) {
        PumpFor(host, std::chrono::milliseconds(100));
        look();
      } else {
        RunLater(WindowOf(host), 150, look);
      }
    };
    host.Create(events);
    EXPECT_EQ(host.Run(), 0);
    EXPECT_TRUE(partShown);
    EXPECT_FALSE(restShown);
    // At most about one paint per 16.7 ms, and never more than the bar's widths.
    EXPECT_LE(paints, static_cast<std::uint64_t>(burstUs / 16667 + 3)) << burstUs << " us";
    EXPECT_LE(paints, static_cast<std::uint64_t>(2 * skin::GaugeBar(host.Layout()).width + 2));
  }
}

}  // namespace
}  // namespace tolvane::platform
