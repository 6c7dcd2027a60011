#include "tests/matrix/CellRun.h"

#include <filesystem>
#include <memory>
#include <set>

#include "net/BlockingFtpClient.h"
#include "net/ProbeFtpClient.h"
#include "platform/openssl/OpenSslReleaseSignature.h"
#include "platform/posix/PosixFileSystem.h"
#include "settings/SettingsBlock.h"
#include "tests/matrix/Release.h"
#include "testkit/AsciiLocale.h"
#include "testkit/FakeCodeTrust.h"
#include "testkit/FakeShell.h"
#include "testkit/FakeWindowHost.h"
#include "testkit/FixedClock.h"
#include "testkit/TempFolder.h"
#include "tests/update/RunFixture.h"
#include "update/HandOff.h"
#include "update/PartResume.h"
#include "update/Places.h"
#include "update/UpdateWindow.h"

namespace tolvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLaunchedCopy = "C:\\Ombrix\\Tessaline\\Vossik.exe";
constexpr const char* kRunLog = "C:\\Ombrix\\Tessaline\\Tolvane.log";

// The session gives a silent server up after its idle limit; the matrix uses a
// short one so that its stall cells stay quick.
constexpr bool kSessionHasWaitLimit = true;

std::unique_ptr<net::ServerSession> MakeSession(const net::FtpLink& link, net::MessagePump pump,
                                                std::chrono::milliseconds limit) {
  net::SessionLimits limits;
  limits.idle = limit;
  limits.connect = limit;
  return std::make_unique<net::BlockingFtpClient>(link, std::move(pump), 21, limits);
}

std::string ParameterLine(const FixedClock& clock, bool stopFlag) {
  return std::to_string(update::LaunchTicket(clock.Today())) + " ` " + (stopFlag ? "999" : "0") +
         " 192.0.2.10 800  ` 555-010 `";
}

std::string Canonical(const std::string& hostPath) {
  return std::filesystem::weakly_canonical(hostPath).string();
}

// Which launch the shell saw, checked against the hand-off's rules.
Launched ReadLaunch(const FakeShell& shell, const FakeWindowHost& host, const FixedClock& clock,
                    bool& stopFlag, std::vector<std::string>& problems) {
  if (shell.launches.empty())
    return host.messages.empty() ? Launched::kNothing : Launched::kMessage;
  if (shell.launches.size() > 1 || !host.messages.empty()) return Launched::kSeveral;
  const Launch& l = shell.launches[0];
  if (l.owner != host.Handle()) problems.push_back("the launch is not owned by the window");
  if (l.file == "Quendro.exe") {
    if (l.parameters != "copy" || l.workingFolder != "C:\\Work") {
      problems.push_back("the next build was started as [" + l.parameters + "] in " +
                         l.workingFolder);
    }
    return Launched::kNextBuild;
  }
  if (l.file == "Vossik.exe") {
    stopFlag = l.parameters == ParameterLine(clock, true);
    if (!stopFlag && l.parameters != ParameterLine(clock, false)) {
      problems.push_back("the main client's parameter line is [" + l.parameters + "]");
    }
    if (l.workingFolder != "c:\\Ombrix\\Tessaline") {
      problems.push_back("the main client was started in " + l.workingFolder);
    }
    return Launched::kMainClient;
  }
  problems.push_back("started " + l.file);
  return Launched::kSeveral;
}

// The part file and record a cut download left, if any, for the checks below; the
// part must hold the beginning of the released file.
void KeptPartOfTheCutFile(platform::PosixFileSystem& fs, const Release& release,
                          const std::vector<ReceivedCommand>& commands, std::size_t at,
                          std::set<std::string>& expected, std::vector<std::string>& problems) {
  if (at == 0 || at > commands.size()) return;
  const std::string name = commands[at - 1].line.substr(std::string("RETR ").size());
  for (const TrackedFile* f : release.All()) {
    if (f->local.size() < name.size() + 1 ||
        f->local.compare(f->local.size() - name.size() - 1, std::string::npos, "\\" + name) != 0) {
      continue;
    }
    const std::string part = update::PartFileOf(f->local);
    const std::optional<std::string> kept = fs.ReadWholeFile(part);
    if (!kept) return;
    if (kept->empty() || f->released.compare(0, kept->size(), *kept) != 0) {
      problems.push_back(std::string(f->tag) + "'s kept part file is not the file's beginning");
    }
    expected.insert(Canonical(fs.HostPath(part)));
    expected.insert(Canonical(fs.HostPath(update::PartRecordOf(part))));
  }
}

}  // namespace

bool SessionTakesWaitLimit() { return kSessionHasWaitLimit; }

namespace {

// One run of the update window over the installation on `fs`, against the release
// served with the setup's fault, and the checks of what it left.
CellResult RunOnce(const CellSetup& setup, const std::string& root, platform::PosixFileSystem& fs,
                   const Release& release) {
  CellResult result;
  FaultFtpServer server(
      {setup.address, "tolvane", "sample-only", release.serverFiles, setup.faultAt, setup.fault});

  FakeWindowHost host;
  FakeShell shell;
  FixedClock clock;
  AsciiLocale locale;
  FakeCodeTrust trust;
  const platform::OpenSslReleaseSignature keys({});
  const net::MessagePump pump = [&host] { host.ProcessMessages(); };
  const net::FtpLink link;
  const std::unique_ptr<net::ServerSession> session = MakeSession(link, pump, setup.waitLimit);
  net::ProbeFtpClient probe(
      link, pump, [&host] { return host.ApplicationTerminated(); }, setup.waitLimit);
  update::UpdateWindow window(
      {fs, locale, clock, shell, host, *session, probe, trust, keys},
      {{setup.address},
       settings::EncipherSettings(DefaultSettings(), kTestPassphrase) + "\r\n",
       kTestPassphrase,
       "1.3"});
  host.Attach(&window);

  const Clock::time_point start = Clock::now();
  bool overran = false;
  host.onProcessMessages = [&] {
    if (!overran && Clock::now() - start > setup.bound) {
      overran = true;
      host.Close();
    }
  };
  host.Run();
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  auto& problems = result.problems;
  // The run closed what it opened; the server has then read its last command.
  if (!server.WaitUntilAllClosed(std::chrono::seconds(5))) {
    problems.push_back("a connection was still open 5 s after the run");
  }
  result.commands = server.Commands();

  // The run ended by itself, in time, with its own close.
  if (overran) {
    problems.push_back("the run had not ended after " + std::to_string(setup.bound.count()) +
                       " ms: the window was closed to end it");
  } else if (result.took > setup.bound) {
    problems.push_back("the run took " + std::to_string(result.took.count()) + " ms");
  }
  for (const auto& e : host.errors) problems.push_back("error box: " + e);
  if (!host.terminated || host.closes < 1) problems.push_back("the window was not closed");

  // One hand-off.
  Outcome& o = result.observed;
  o.launched = ReadLaunch(shell, host, clock, o.stopFlag, problems);

  // Every file holds its old or its new bytes, stamped to match.
  std::set<std::string> expected = {Canonical(fs.HostPath(kRunLog))};
  for (const TrackedFile* f : release.All()) {
    const std::optional<std::string> now = fs.ReadWholeFile(f->local);
    if (now) expected.insert(Canonical(fs.HostPath(f->local)));
    const bool isNew = now && *now == f->released && f->installed != f->released;
    if (isNew) {
      if (f->releasedStamp && fs.LocalDosStamp(f->local) != f->releasedStamp) {
        problems.push_back(std::string(f->tag) + " holds the new bytes under another stamp");
      }
    } else if (now != f->installed) {
      problems.push_back(std::string(f->tag) + " holds neither its old nor its new bytes (" +
                         (now ? std::to_string(now->size()) + " bytes" : "missing") + ")");
    } else if (f->installedStamp && fs.LocalDosStamp(f->local) != f->installedStamp) {
      problems.push_back(std::string(f->tag) + " holds its old bytes under another stamp");
    }
    if (f == &release.library) o.libraryNew = isNew;
    if (f == &release.client) o.clientNew = isNew;
    if (f == &release.logo) o.logoNew = isNew;
    if (f == &release.nextBuild && isNew != (o.launched == Launched::kNextBuild)) {
      problems.push_back(isNew ? "a next build was left but not started"
                               : "the next build was started but is not there");
    }
  }
  // A cut download of a list row keeps what arrived, for the next run to go on from.
  if (setup.fault == Fault::kCut426 || setup.fault == Fault::kCut451) {
    KeptPartOfTheCutFile(fs, release, result.commands, setup.faultAt, expected, problems);
  }
  // The launched copy is the installed main client as the run left it.
  if (o.launched == Launched::kMainClient) {
    expected.insert(Canonical(fs.HostPath(kLaunchedCopy)));
    if (fs.ReadWholeFile(kLaunchedCopy) != fs.ReadWholeFile(release.client.local)) {
      problems.push_back("the launched copy differs from the installed main client");
    }
  }
  // Nothing else: no part file, no list, no version file.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/disk")) {
    if (entry.is_regular_file() && expected.count(Canonical(entry.path().string())) == 0) {
      problems.push_back("left behind: " + entry.path().string().substr(root.size()));
    }
  }
  return result;
}

}  // namespace

CellResult RunCell(const CellSetup& setup) {
  const Release& release = RepresentativeRelease();
  TempFolder root;
  platform::PosixFileSystem fs(root.path() + "/disk", "C:\\Work");
  InstallOldRelease(fs, release);
  if (setup.fault != Fault::kCutThenResume) return RunOnce(setup, root.path(), fs, release);

  // The cut, then a run against the whole release over what the cut left.
  CellSetup cut = setup;
  cut.fault = Fault::kCut426;
  CellResult result = RunOnce(cut, root.path(), fs, release);
  CellSetup whole = setup;
  whole.fault = Fault::kNone;
  whole.faultAt = 0;
  const CellResult after = RunOnce(whole, root.path(), fs, release);
  for (auto& p : result.problems) p = "the cut run: " + p;
  for (const auto& p : after.problems) result.problems.push_back("the run after it: " + p);
  result.observed = after.observed;
  for (const auto& c : after.commands) result.observed.resumed |= c.line.rfind("REST ", 0) == 0;
  result.took += after.took;
  return result;
}

}  // namespace tolvane::testing
