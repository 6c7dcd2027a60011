#pragma once
// Which of the server's replies the caller is waiting for, and which answer
// commands nobody waits for any more: a transfer given up on, the NOOP sent
// after a 426, an ABOR. Works on reply codes alone, without a connection.

namespace tolvane::net {

// 225, 226 and 250: the transfer's data went through.
bool EndsTransfer(int code);

class OwedReplies {
 public:
  enum class Outcome {
    Skipped,   // answers something nobody waits for
    ToCaller,  // the reply the caller waits for (preliminary ones too)
    SendNoop,  // a 426 ended the transfer: send NOOP, whose answer tells whether 226 follows
    TransferAccepted,  // the transfer's final reply says its data went through
    TransferFailed,    // the transfer failed: the reply, or the 426 before it, says why
  };

  // A command went out (or the connection opened: the greeting is its answer);
  // the caller waits for its final reply.
  void CommandSent();
  // The retrieval was answered 125 or 150: the caller now waits for the
  // transfer's final reply.
  void TransferOpened();
  // The caller stopped waiting (its operation failed): a command's answer is
  // skipped when it comes. A transfer's may never come (servers need not answer
  // a transfer whose data connection the client closed): true then, and the
  // caller ends the transfer with ABOR and tells AborSent.
  bool CallerLeft();
  // ABOR went out: the answers to whatever came before it, and its own, are
  // skipped.
  void AborSent();
  // A new connection: nothing is owed.
  void Reset();

  // What the next reply on the connection is.
  Outcome Take(int code);

  // The next reply can only answer a command sent from now on. Before a command
  // goes out, replies are taken until this holds.
  bool Settled() const;

 private:
  enum class Awaited { Nothing, Command, Transfer, TransferAfter426 };
  enum class Abort { None, NoopAnswerFirst, AnswerDue, ExtraAnswerMayCome };

  Outcome TakeForTransfer(int code);

  Awaited awaited_ = Awaited::Nothing;
  int stale_ = 0;               // final replies to skip: commands whose caller left
  bool noopAnswerDue_ = false;  // one of them answers the NOOP sent after a 426
  Abort abort_ = Abort::None;
};

}  // namespace tolvane::net
