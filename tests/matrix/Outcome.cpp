#include "tests/matrix/Outcome.h"

#include <stdexcept>

namespace tolvane::testing {

std::string Outcome::Text() const {
  std::string who;
  switch (launched) {
    case Launched::kNothing:
      who = "nothing started";
      break;
    case Launched::kMainClient:
      who = stopFlag ? "client 999" : "client";
      break;
    case Launched::kNextBuild:
      who = "next build";
      break;
    case Launched::kMessage:
      who = "message";
      break;
    case Launched::kSeveral:
      who = "several started";
      break;
  }
  std::string fresh;
  for (const auto& [isNew, tag] :
       {std::pair{libraryNew, "dll"}, std::pair{clientNew, "exe"}, std::pair{logoNew, "logo"}}) {
    if (!isNew) continue;
    fresh += fresh.empty() ? tag : std::string("+") + tag;
  }
  return who + ", " + (fresh.empty() ? "old" : fresh) + (resumed ? ", resumed" : "");
}

bool FaultApplies(Fault fault, const std::string& command) {
  if (fault == Fault::kCut426 || fault == Fault::kCut451 || fault == Fault::kCutThenResume) {
    return command.rfind("RETR ", 0) == 0;
  }
  return fault != Fault::kNone;
}

Outcome ExpectedOutcome(const std::vector<ReceivedCommand>& reference, std::size_t at,
                        Fault fault) {
  const auto find = [&](const std::string& text, int connection = 0) {
    for (std::size_t i = 0; i < reference.size(); ++i) {
      const auto& c = reference[i];
      if ((connection == 0 || c.connection == connection) && c.line.find(text) != std::string::npos)
        return i + 1;
    }
    throw std::logic_error("the fault-free run sent no \"" + text + "\"");
  };
  const std::size_t probeLogin = find("PASS ", 1);
  const std::size_t list = find("RETR UpGradeList.Txt");
  const std::size_t library = find("RETR Korvel.dll");
  const std::size_t client = find("RETR Halvenor.exe");
  const std::size_t customer = find("/CompanyCode/C001");
  const std::size_t stopFlag = find("SIZE StopCheck.txt");
  const std::size_t version = find("RETR vercheck.txt");
  const std::size_t nextBuild = find("RETR Quendro.exe");
  const std::size_t logo = find("RETR mark.png");

  if (fault == Fault::kCutThenResume) {
    // The run after the cut fetches what is still missing: all of it after a cut
    // list, else only the cut file when it is a list row's (the rows come between
    // the list and the customer folder), going on from its part file. It looks
    // for the customer folder below the folder of the last row it fetched, and
    // this layout has one only below the last row's folder.
    const Outcome whole = ExpectedOutcome(reference, 0, Fault::kNone);
    if (at == list) return whole;
    std::size_t lastRow = 0;
    for (std::size_t n = list + 1; n < customer; ++n) {
      if (reference[n - 1].line.rfind("RETR ", 0) == 0) lastRow = n;
    }
    Outcome o = ExpectedOutcome(reference, at, Fault::kCut426);
    const bool row = at > list && at < customer;
    if (at == lastRow) o = whole;
    if (at != lastRow) {
      o.launched = Launched::kMainClient;
      o.stopFlag = false;
    }
    o.libraryNew = o.libraryNew || (row && at == library);
    o.clientNew = o.clientNew || (row && at == client);
    o.resumed = row;
    return o;
  }
  const bool cut = fault == Fault::kCut426 || fault == Fault::kCut451;
  const auto answered = [&](std::size_t n) {
    if (fault == Fault::kNone || at == 0) return true;
    if (cut) return n != at;
    return !(n >= at && reference[n - 1].connection == reference[at - 1].connection);
  };
  const auto all = [&](std::initializer_list<std::size_t> needed) {
    for (std::size_t n : needed) {
      if (!answered(n)) return false;
    }
    return true;
  };

  Outcome o;
  o.libraryNew = all({probeLogin, list, library});
  o.clientNew = all({probeLogin, list, client});
  o.logoNew = all({probeLogin, list, customer, logo});
  o.launched = all({probeLogin, list, customer, version, nextBuild}) ? Launched::kNextBuild
                                                                     : Launched::kMainClient;
  // Only the main client's parameter line shows the stop flag.
  o.stopFlag = o.launched == Launched::kMainClient && all({probeLogin, list, customer, stopFlag});
  return o;
}

}  // namespace tolvane::testing
