#pragma once
// The one way the FTP clients wait: run the connection's handlers until the
// awaited thing has happened, handing control to the message pump in between,
// by the clock: at least every 50 ms, and when the wait is about to block and
// 10 ms have passed, but never more often. A wait ends as soon as its handler
// has run, never after a fixed sleep.

#include <chrono>
#include <functional>

#include "net/ReleaseServer.h"

namespace asio {
class io_context;
}

namespace tolvane::net {

using WaitClock = std::chrono::steady_clock;

// The longest a wait goes without pumping.
constexpr std::chrono::milliseconds kPumpInterval{50};
// The shortest time between two pumps: pending window messages are handled
// often enough to keep the window alive, not so often that they cost throughput.
constexpr std::chrono::milliseconds kPumpMinInterval{10};

enum class WaitResult { Done, TimedOut, GaveUp };

// Runs io's handlers until done() holds (Done), the deadline passes (TimedOut) or
// giveUp(), asked after every pump, holds (GaveUp). done() is asked after every
// handler and every pump call, so a pump that changes the client's state ends the
// wait. lastPump carries the time of the last pump call from one wait to the
// next, so that a stream of short waits still pumps every 50 ms. Throws ServerError
// when nothing is left that could make done() true.
WaitResult PumpUntil(asio::io_context& io, const MessagePump& pump, WaitClock::time_point& lastPump,
                     const std::function<bool()>& done,
                     WaitClock::time_point deadline = WaitClock::time_point::max(),
                     const std::function<bool()>& giveUp = nullptr);

}  // namespace tolvane::net
