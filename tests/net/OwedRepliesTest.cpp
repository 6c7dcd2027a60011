// The reply bookkeeping on its own: sequences of commands and replies, and what
// becomes of each reply.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/OwedReplies.h"
#include "tests/net/TestSupport.h"

namespace tolvane::net {
namespace {

using test::CaseName;
using Outcome = OwedReplies::Outcome;

// The events down to Reset feed the tracker, Reply asks for its verdict on a code, and the last
// two only check whether anything is still owed. CallerLeft and CallerLeftTransfer make the same
// call and differ in the answer they require.
enum class Event {
  Command,
  TransferOpened,
  CallerLeft,
  CallerLeftTransfer,
  Abor,
  Reset,
  Reply,
  Settled,
  Unsettled
};

// code and expected matter for Event::Reply alone; the test reads neither for other events.
struct Step {
  Event event;
  int code = 0;
  Outcome expected = Outcome::Skipped;
};

Step Cmd() { return {Event::Command}; }
Step Opened() { return {Event::TransferOpened}; }
Step Left() { return {Event::CallerLeft}; }
Step LeftTransfer() { return {Event::CallerLeftTransfer}; }
Step Abor() { return {Event::Abor}; }
Step Reset() { return {Event::Reset}; }
Step Settled() { return {Event::Settled}; }
Step Unsettled() { return {Event::Unsettled}; }
// From here on each helper feeds one reply code, and its name is the verdict expected: Noop(426)
// passes in 426 and expects SendNoop.
Step Skip(int code) { return {Event::Reply, code, Outcome::Skipped}; }
Step Caller(int code) { return {Event::Reply, code, Outcome::ToCaller}; }
Step Noop(int code) { return {Event::Reply, code, Outcome::SendNoop}; }
Step Accepted(int code) { return {Event::Reply, code, Outcome::TransferAccepted}; }
Step Failed(int code) { return {Event::Reply, code, Outcome::TransferFailed}; }

// A retrieval whose 150 came: the transfer's final reply is awaited.
std::vector<Step> Retr(std::vector<Step> then) {
  // These steps are checked too: the 150 must go to the caller before the transfer is reported
  // open. They take numbers 0 to 2, so in Retr({Accepted(226)}) a wrong verdict on the 226 is
  // traced as step 3.
  std::vector<Step> steps{Cmd(), Caller(150), Opened()};
  steps.insert(steps.end(), then.begin(), then.end());
  return steps;
}

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// googletest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.name; }

// Verdicts are compared as these texts, so that a failure shows words. Each text must stay
// distinct, or two different outcomes would pass for equal.
const char* Name(Outcome outcome) {
  switch (outcome) {
    case Outcome::Skipped:
      return "skipped";
    case Outcome::ToCaller:
      return "to the caller";
    case Outcome::SendNoop:
      return "send NOOP";
    case Outcome::TransferAccepted:
      return "transfer accepted";
    case Outcome::TransferFailed:
      return "transfer failed";
  }
  return "?";
}

// All instantiations below run the one test body. A sequence name must be unique only within its
// instantiation: 426_then_226 stands in both Transfers and Aborts.
class OwedReplySequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(OwedReplySequence, JudgesEachReply) {
  // One tracker lives through the whole sequence, so each verdict depends on all the steps before
  // it.
  OwedReplies owed;
  int index = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    switch (step.event) {
      case Event::Command:
        // Every Cmd() thus doubles as a Settled() check. A failure ends the sequence, as later
        // verdicts would mean nothing, while the EXPECT checks below let it run on.
        ASSERT_TRUE(owed.Settled()) << "a command goes out only once nothing is owed";
        owed.CommandSent();
        break;
      case Event::TransferOpened:
        owed.TransferOpened();
        break;
      case Event::CallerLeft:
        EXPECT_FALSE(owed.CallerLeft()) << "no ABOR needed";
        break;
      case Event::CallerLeftTransfer:
        // The answer only tells that an ABOR is needed; the sequence reports the ABOR itself with
        // a later Abor() step.
        EXPECT_TRUE(owed.CallerLeft()) << "the transfer must be ended with ABOR";
        break;
      case Event::Abor:
        owed.AborSent();
        break;
      case Event::Reset:
        owed.Reset();
        break;
      case Event::Reply:
        // Take both judges the reply and moves the bookkeeping on, so it is called exactly once
        // for each reply step.
        EXPECT_STREQ(Name(owed.Take(step.code)), Name(step.expected)) << "reply " << step.code;
        break;
      case Event::Settled:
        EXPECT_TRUE(owed.Settled());
        break;
      case Event::Unsettled:
        EXPECT_FALSE(owed.Settled());
        break;
    }
  }
}

// No transfer is opened here. A 150 leaves the command owed and the final reply settles it: after
// Cmd and 150 the tracker is unsettled, after the 550 settled. If the caller has left, the same
// replies still have to come in, but are skipped.
INSTANTIATE_TEST_SUITE_P(
    Commands, OwedReplySequence,
    ::testing::Values(
        Sequence{"final_reply_to_the_caller",
                 {Settled(), Cmd(), Unsettled(), Caller(250), Settled()}},
        Sequence{"preliminary_replies_to_the_caller_too",
                 {Cmd(), Caller(150), Unsettled(), Caller(550), Settled()}},
        Sequence{"unasked_reply_to_the_caller", {Caller(421), Settled()}},
        // The operation failed before its reply came: that reply, and its
        // preliminaries, are not taken for the next command's.
        Sequence{"caller_left_before_the_reply",
                 {Cmd(), Left(), Unsettled(), Skip(150), Skip(250), Settled(), Cmd(), Caller(213)}},
        Sequence{"caller_left_after_the_reply", {Cmd(), Caller(250), Left(), Settled()}},
        Sequence{"reset_forgets_everything",
                 {Cmd(), Left(), Abor(), Reset(), Settled(), Cmd(), Caller(220)}}),
    CaseName<Sequence>);

// With a transfer open, 225, 226 or 250 accepts it and 451 or 550 fails it. A 426 leaves the
// verdict open and adds a NOOP whose answer is owed as well: in 426, 226, 200 the 226 accepts, yet
// only the 200 settles. Without the 226, the 200 itself fails the transfer. A 451 in between is
// skipped, but a 421 fails it without waiting for the NOOP's answer.
INSTANTIATE_TEST_SUITE_P(
    Transfers, OwedReplySequence,
    ::testing::Values(
        Sequence{"226", Retr({Unsettled(), Accepted(226), Settled()})},
        Sequence{"225", Retr({Accepted(225)})}, Sequence{"250", Retr({Accepted(250)})},
        Sequence{"stray_preliminary_then_226", Retr({Skip(150), Accepted(226)})},
        Sequence{"451", Retr({Failed(451), Settled()})},
        Sequence{"550", Retr({Failed(550), Settled()})},
        // After a 426 the NOOP's answer decides: a 226 before it accepts the
        // transfer, and the NOOP's answer is then skipped.
        Sequence{"426_then_226", Retr({Noop(426), Unsettled(), Accepted(226), Unsettled(),
                                       Skip(200), Settled(), Cmd(), Caller(250)})},
        Sequence{"426_alone", Retr({Noop(426), Failed(200), Settled(), Cmd(), Caller(250)})},
        Sequence{"426_then_451", Retr({Noop(426), Skip(451), Failed(200), Settled()})},
        Sequence{"426_then_421", Retr({Noop(426), Failed(421)})},
        // The caller gave up on a transfer (its sink failed) and ended it with
        // ABOR. Servers answer 426 and then the ABOR's 225 or 226; Pure-FTPd only
        // a 150 and the ABOR's 226.
        Sequence{"left_then_426_then_225",
                 Retr({LeftTransfer(), Unsettled(), Abor(), Skip(426), Unsettled(), Skip(225),
                       Settled(), Cmd(), Caller(213)})},
        Sequence{"left_then_426_then_226", Retr({LeftTransfer(), Abor(), Skip(426), Skip(226)})},
        Sequence{"left_then_150_then_226", Retr({LeftTransfer(), Abor(), Skip(150), Skip(226),
                                                 Settled(), Cmd(), Caller(213)})},
        Sequence{"left_after_the_final_reply", Retr({Accepted(226), Left(), Settled()})},
        Sequence{"left_after_426", Retr({Noop(426), LeftTransfer(), Abor(), Skip(200), Unsettled(),
                                         Skip(225), Settled(), Cmd(), Caller(250)})}),
    CaseName<Sequence>);

// An ABOR may bring one more reply or two, so the tracker cannot simply count. After a lone 226 it
// is settled and the next command may go out, but an ABOR answer may still arrive: a 225 or 226 is
// then skipped, and the 213 after it goes to the caller. If a 250 comes instead, it belongs to the
// new command.
INSTANTIATE_TEST_SUITE_P(
    Aborts, OwedReplySequence,
    ::testing::Values(
        Sequence{"426_then_226",
                 Retr({Abor(), Unsettled(), Skip(426), Skip(226), Settled(), Cmd(), Caller(213)})},
        Sequence{"426_then_225", Retr({Abor(), Skip(426), Skip(225), Settled()})},
        Sequence{"stray_150_then_226",
                 Retr({Abor(), Skip(150), Skip(226), Settled(), Cmd(), Caller(213)})},
        Sequence{"451_then_226", Retr({Abor(), Skip(451), Skip(226), Settled()})},
        // The transfer's own 226 ends the skipping; the ABOR's answer that may
        // follow is skipped too, but nothing else is.
        Sequence{"transfer_226_then_abor_226",
                 Retr({Abor(), Skip(226), Settled(), Cmd(), Skip(226), Caller(213)})},
        Sequence{"transfer_226_then_abor_225",
                 Retr({Abor(), Skip(226), Cmd(), Skip(225), Caller(213)})},
        Sequence{"no_second_answer", Retr({Abor(), Skip(226), Cmd(), Caller(250)})},
        Sequence{"without_a_transfer", {Abor(), Skip(225), Settled(), Cmd(), Caller(213)}},
        Sequence{"cuts_short_a_command", {Cmd(), Abor(), Skip(250), Cmd(), Skip(226), Caller(213)}},
        // An ABOR while the NOOP after a 426 is unanswered: the late 226, the
        // NOOP's answer and the ABOR's are all skipped.
        Sequence{"while_the_noop_after_426_is_unanswered",
                 Retr({Noop(426), Abor(), Skip(226), Unsettled(), Skip(200), Unsettled(), Skip(226),
                       Settled(), Cmd(), Caller(213)})},
        Sequence{"while_the_noop_answer_is_due_after_426_226",
                 Retr({Noop(426), Accepted(226), Abor(), Skip(200), Unsettled(), Skip(225),
                       Settled(), Cmd(), Caller(250)})},
        Sequence{"cut_in_by_a_reply_the_caller_left",
                 {Cmd(), Left(), Abor(), Skip(250), Settled(), Cmd(), Caller(213)}}),
    CaseName<Sequence>);

}  // namespace
}  // namespace tolvane::net
