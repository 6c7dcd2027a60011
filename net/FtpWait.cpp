#include "net/FtpWait.h"

#include <algorithm>

#include <asio/io_context.hpp>

namespace tolvane::net {

WaitResult PumpUntil(asio::io_context& io, const MessagePump& pump, WaitClock::time_point& lastPump,
                     const std::function<bool()>& done, WaitClock::time_point deadline,
                     const std::function<bool()>& giveUp) {
  for (;;) {
    if (done()) return WaitResult::Done;
    auto now = WaitClock::now();
    if (now >= deadline) return WaitResult::TimedOut;
    auto sincePump = now - lastPump;
    if (io.stopped()) io.restart();
    if (sincePump >= kPumpMinInterval) {
      // Between the two limits the pump runs only when nothing is ready, so
      // that the time it takes is time the wait would have slept.
      if (sincePump < kPumpInterval && io.poll_one() > 0) continue;
      if (pump) pump();
      lastPump = WaitClock::now();
      if (giveUp && giveUp()) return WaitResult::GaveUp;
      continue;
    }
    auto slice = std::min<WaitClock::duration>(kPumpInterval - sincePump, deadline - now);
    if (io.run_one_for(slice) == 0 && io.stopped()) {
      // run_one_for stops at once when no operation is outstanding; waiting on
      // would spin without end.
      if (done()) return WaitResult::Done;
      throw ServerError("internal error: waiting with no operation outstanding");
    }
  }
}

}  // namespace tolvane::net
