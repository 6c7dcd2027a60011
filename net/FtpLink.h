#pragma once
// The one control connection of a run, shared by its probe and its session: the
// probe connects and logs in, and the session continues on that logged-in
// connection (ServerSession::ContinueLogin), so that a run greets the server and logs
// in once. Clients built over the same link share its connection and the
// io_context that serves it; a client built without one has a link of its own.

#include <memory>

namespace tolvane::net {

class FtpLink {
 public:
  FtpLink();

  // What the clients share; defined in net/FtpLinkState.h, which only the
  // clients' sources include (it brings in Asio).
  struct State;
  State& state() const { return *state_; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvane::net
