#include "net/ReplyReader.h"

#include <utility>

#include "net/ReleaseServer.h"

namespace tolvane::net {
namespace {

// One reply that has arrived, judged by the bookkeeping.
Answer TakeOne(FtpControl& control, OwedReplies& owed) {
  FtpReply reply = control.PopReply();
  OwedReplies::Outcome outcome = owed.Take(reply.code);
  // Not reported with CommandSent, which would overwrite the state that awaits the transfer's end.
  if (outcome == OwedReplies::Outcome::SendNoop) control.Send("NOOP");
  return Answer{std::move(reply), outcome};
}

// Waits until a whole reply has arrived.
void AwaitReply(FtpControl& control, const WaitUntil& wait) {
  if (!control.IsOpen()) throw ServerError("not connected");
  if (control.Broken()) throw ServerError(control.Failure());
  control.StartRead();
  wait([&] { return control.HasReply() || control.Broken(); });
}

}  // namespace

std::optional<Answer> TakeArrived(FtpControl& control, OwedReplies& owed) {
  while (control.HasReply()) {
    Answer answer = TakeOne(control, owed);
    if (answer.outcome != OwedReplies::Outcome::Skipped) return answer;
  }
  return std::nullopt;
}

Answer NextAnswer(FtpControl& control, OwedReplies& owed, const WaitUntil& wait) {
  for (;;) {
    // Arrived replies go first, so one received before the connection broke is still delivered.
    if (std::optional<Answer> answer = TakeArrived(control, owed)) return std::move(*answer);
    AwaitReply(control, wait);
  }
}

FtpReply NextFinalReply(FtpControl& control, OwedReplies& owed, const WaitUntil& wait) {
  for (;;) {
    Answer answer = NextAnswer(control, owed, wait);
    // A greeting of 120 followed by 220 returns the 220.
    if (!answer.reply.Preliminary()) return std::move(answer.reply);
  }
}

void SkipOwedReplies(FtpControl& control, OwedReplies& owed, const WaitUntil& wait) {
  while (!owed.Settled()) {
    if (control.HasReply()) {
      // The outcome is ignored; taking the reply is what moves the bookkeeping towards settled.
      TakeOne(control, owed);
    } else {
      AwaitReply(control, wait);
    }
  }
}

}  // namespace tolvane::net
