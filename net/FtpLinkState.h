#pragma once
// What the clients of one link share: the io_context, the control connection with
// the replies owed on it, the host lookup and the time of the last pump. Only the
// clients' sources include this header (it brings in Asio).

#include <asio/io_context.hpp>

#include "net/FtpControl.h"
#include "net/FtpLink.h"
#include "net/FtpWait.h"
#include "net/HostLookup.h"
#include "net/OwedReplies.h"

namespace tolvane::net {

struct FtpLink::State {
  // Which client the open connection serves; the other leaves it alone. The
  // probe hands its logged-in connection to the session.
  enum class Holder { kNobody, kProbe, kSession };

  asio::io_context io{1};
  HostLookup lookup{io};
  FtpControl control{io};
  OwedReplies owed;
  Holder holder = Holder::kNobody;
  // Carried across both clients' waits, so that the pump keeps its rhythm.
  WaitClock::time_point lastPump = WaitClock::now();

  // Closes the connection and forgets what was owed on it, whoever held it.
  void Close() {
    lookup.Drop();
    control.Close();
    owed.Reset();
    holder = Holder::kNobody;
  }
};

}  // namespace tolvane::net
