#include "net/OwedReplies.h"

namespace tolvane::net {
namespace {

bool Preliminary(int code) { return code < 200; }

// A transient failure other than 421 (which closes the connection): more of a
// failed transfer's answer, never the answer to a NOOP.
bool MoreOfAFailure(int code) { return code / 100 == 4 && code != 421; }

}  // namespace

bool EndsTransfer(int code) { return code == 225 || code == 226 || code == 250; }

void OwedReplies::CommandSent() { awaited_ = Awaited::Command; }

void OwedReplies::TransferOpened() { awaited_ = Awaited::Transfer; }

bool OwedReplies::CallerLeft() {
  switch (awaited_) {
    case Awaited::Nothing:
      return false;
    case Awaited::Command:
      ++stale_;
      awaited_ = Awaited::Nothing;
      return false;
    case Awaited::Transfer:
    case Awaited::TransferAfter426:
      return true;
  }
  return false;
}

void OwedReplies::AborSent() {
  // Whatever the cut-short command still owes comes before the ABOR's answer and
  // is skipped with it; only an unanswered NOOP must be seen out first, since its
  // answer looks like anything.
  bool noopUnanswered = awaited_ == Awaited::TransferAfter426 || noopAnswerDue_;
  awaited_ = Awaited::Nothing;
  stale_ = 0;
  noopAnswerDue_ = false;
  abort_ = noopUnanswered ? Abort::NoopAnswerFirst : Abort::AnswerDue;
}

void OwedReplies::Reset() { *this = OwedReplies(); }

OwedReplies::Outcome OwedReplies::Take(int code) {
  if (abort_ == Abort::ExtraAnswerMayCome) {
    abort_ = Abort::None;
    // No command of ours answers 225 or 226 first: a transfer that had just
    // ended got its own 226, and this is the ABOR's.
    if (code == 225 || code == 226) return Outcome::Skipped;
  }
  switch (abort_) {
    case Abort::NoopAnswerFirst:
      // The transfer's own answers, then the NOOP's, come before the ABOR's.
      if (!Preliminary(code) && !EndsTransfer(code) && !MoreOfAFailure(code)) {
        abort_ = Abort::AnswerDue;
      }
      return Outcome::Skipped;
    case Abort::AnswerDue:
      // An aborted transfer is answered by 426 and then 225 or 226; some servers
      // send a stray 1xx first, some only the 226.
      if (!Preliminary(code) && code != 426 && code != 451) abort_ = Abort::ExtraAnswerMayCome;
      return Outcome::Skipped;
    case Abort::None:
    case Abort::ExtraAnswerMayCome:
      break;
  }
  if (stale_ > 0) {
    if (!Preliminary(code) && --stale_ == 0) noopAnswerDue_ = false;
    return Outcome::Skipped;
  }
  switch (awaited_) {
    case Awaited::Nothing:
      return Outcome::ToCaller;
    case Awaited::Command:
      if (!Preliminary(code)) awaited_ = Awaited::Nothing;
      return Outcome::ToCaller;
    case Awaited::Transfer:
    case Awaited::TransferAfter426:
      return TakeForTransfer(code);
  }
  return Outcome::ToCaller;
}

OwedReplies::Outcome OwedReplies::TakeForTransfer(int code) {
  if (awaited_ == Awaited::Transfer) {
    if (Preliminary(code)) return Outcome::Skipped;
    if (EndsTransfer(code)) {
      awaited_ = Awaited::Nothing;
      return Outcome::TransferAccepted;
    }
    if (code == 426) {
      // Servers differ after a 426: some follow it with 226, others send nothing
      // more. The NOOP's answer settles it without an open-ended wait.
      awaited_ = Awaited::TransferAfter426;
      return Outcome::SendNoop;
    }
    awaited_ = Awaited::Nothing;
    return Outcome::TransferFailed;
  }
  if (Preliminary(code) || MoreOfAFailure(code)) return Outcome::Skipped;
  awaited_ = Awaited::Nothing;
  if (EndsTransfer(code)) {
    // The 226 came before the NOOP's answer, which is still to come.
    ++stale_;
    noopAnswerDue_ = true;
    return Outcome::TransferAccepted;
  }
  return Outcome::TransferFailed;  // the NOOP's answer came first: no 226 follows
}

bool OwedReplies::Settled() const {
  return awaited_ == Awaited::Nothing && stale_ == 0 &&
         (abort_ == Abort::None || abort_ == Abort::ExtraAnswerMayCome);
}

}  // namespace tolvane::net
