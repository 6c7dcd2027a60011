#pragma once
// Serves the window's pending messages from inside a loop of short steps: at the
// first step, then whenever 10 ms have passed. The window keeps painting and takes
// a close within a few milliseconds, while a long loop does not spend its time in
// the message queue.

#include <chrono>

#include "platform/Clock.h"
#include "platform/WindowHost.h"

namespace tolvane::update {

class MessagePacer {
 public:
  static constexpr std::chrono::milliseconds kInterval{10};

  MessagePacer(platform::WindowHost& host, const platform::Clock& clock)
      : host_(host), clock_(clock) {}

  void Step() {
    const auto now = clock_.MonotonicNow();
    if (served_ && now - last_ < kInterval) return;
    served_ = true;
    host_.ProcessMessages();
    last_ = clock_.MonotonicNow();
  }

 private:
  platform::WindowHost& host_;
  const platform::Clock& clock_;
  bool served_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace tolvane::update
