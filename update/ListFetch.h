#pragma once
// The run's first step: probe the server and log in, then enter the product
// folder and fetch the upgrade list.

#include <cstdint>
#include <optional>
#include <string>

#include "net/ReleaseServer.h"
#include "platform/FileSystem.h"
#include "platform/ReleaseSignature.h"
#include "update/ReleaseState.h"
#include "update/RunLog.h"

namespace tolvane::update {

// A list larger than this is refused: no real release comes near it.
inline constexpr std::int64_t kMaxListSize = 64 * 1024 * 1024;

struct Login {
  std::string host;  // a name or a dotted address
  std::string user;
  std::string password;
};

struct FetchedList {
  // The server folder the run set out to enter (empty when it never logged in);
  // the customer folder is looked for below it.
  std::string serverFolder;
  // The list's text; nothing when the run must go straight to the hand-off (no
  // probe, no login, no folder, no list, an empty list, a list refused).
  std::optional<std::string> text;
  // Why a build with release keys refused the list; empty otherwise.
  std::string refusal;
  // A build with release keys whose list is accepted: the kept release state, its
  // serial and list digest those of this list and already saved.
  std::optional<ReleaseState> state;
};

// The probe proves the server answers and takes the login; the session then
// continues on the probe's logged-in connection (one greeting and one login a
// run). False, logged, when either fails.
bool ConnectToServer(const Login& login, net::ServerProbe& probe, net::ServerSession& session,
                     RunLog& log);

// On the logged-in session: the product folder is entered and the list fetched
// to its local copy and read back from there; a list that exists but cannot be
// read raises InOutError. With release keys the list's signature is fetched from
// beside it and the list is refused, before any line runs, unless its exact bytes
// verify, the kept release state can be read (a fresh installation accepts
// serials from `minimumSerial` on), its serial does not go back, a list under the
// same serial had the same bytes, and its serial and digest are kept.
FetchedList FetchList(net::ServerSession& session, platform::FileSystem& fs,
                      const platform::ReleaseSignature& keys, std::uint64_t minimumSerial,
                      RunLog& log);

}  // namespace tolvane::update
