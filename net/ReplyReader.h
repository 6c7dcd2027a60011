#pragma once
// The one loop both FTP clients read replies with: replies owed to commands
// nobody waits for any more are skipped on the way, and the NOOP a 426 calls
// for goes out. Only the clients' sources include this header (it brings in Asio).

#include <functional>
#include <optional>

#include "net/FtpControl.h"
#include "net/FtpReply.h"
#include "net/OwedReplies.h"

namespace tolvane::net {

// Returns once done() holds; throws ServerError when the wait is cut short.
using WaitUntil = std::function<void(const std::function<bool()>& done)>;

struct Answer {
  FtpReply reply;
  OwedReplies::Outcome outcome;
};

// The first reply that has already arrived and is not skipped, if any.
std::optional<Answer> TakeArrived(FtpControl& control, OwedReplies& owed);

// Waits for the next reply that is not skipped. Throws ServerError when the
// connection is closed or broken and no such reply is left.
Answer NextAnswer(FtpControl& control, OwedReplies& owed, const WaitUntil& wait);

// The next final reply for the caller.
FtpReply NextFinalReply(FtpControl& control, OwedReplies& owed, const WaitUntil& wait);

// Takes replies until none is owed to earlier commands.
void SkipOwedReplies(FtpControl& control, OwedReplies& owed, const WaitUntil& wait);

}  // namespace tolvane::net
