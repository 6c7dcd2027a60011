// The hand-off's launch and the main client's parameter line.

#include "update/HandOff.h"

#include "fsutil/FileHelpers.h"
#include "update/Places.h"

namespace tolvane::update {

namespace {

constexpr const char* kPlaceholder = "`";

}  // namespace

std::int64_t LaunchTicket(const platform::LocalDate& today) {
  return static_cast<std::int64_t>(today.year) * 10000 + today.month * 100 + today.day;
}

std::string ParameterLine(std::int64_t ticket, bool stopFlag,
                          const std::function<std::string(const std::string& key)>& setting) {
  std::string line = std::to_string(ticket);
  line += ' ';
  line += kPlaceholder;
  line += stopFlag ? " 999" : " 0";
  for (const char* key : {"ServerAddress", "ServerPort", "AdminPassword"}) {
    line += ' ';
    line += setting(key);
  }
  for (const char* key : {"CompanyName", "CompanyTel", "HomePage"}) {
    const std::string value = setting(key);
    line += ' ';
    line += value.empty() ? std::string(kPlaceholder) : value;
  }
  return line;
}

void LaunchNextProgram(bool nextBuildAccepted, bool stopFlag, const Settings& settings,
                       const LaunchServices& s) {
  const std::string folder = s.fs.CurrentDirectory();
  const std::string nextBuild = JoinPath(folder, kNextBuild);
  if (fsutil::FileWithDosStampExists(s.fs, nextBuild)) {
    if (nextBuildAccepted) {
      if (s.shell.Open(s.host.Handle(), kNextBuild, "copy", folder)) {
        s.log.Event(std::string("started ") + kNextBuild + " copy in " + folder);
        return;
      }
      // Bytes that are no program: the customer still gets the main client.
      s.log.Event(std::string(kNextBuild) + " could not be started: deleted, the main client " +
                  "is started instead");
    }
    // One not vetted by this run was left by an earlier one: starting it would let
    // an unreachable server restart the updater over and over. One that did not
    // start would only fail again.
    s.fs.DeleteFile(nextBuild);
  }

  const std::string line =
      ParameterLine(LaunchTicket(s.clock.Today()), stopFlag,
                    [&settings](const std::string& key) { return settings.Value(key); });

  if (fsutil::FileWithDosStampExists(s.fs, kInstalledClient)) {
    s.fs.CopyFile(kInstalledClient, kLaunchedClient, false);
    // The log shows the line as started, but never the administrator password.
    const std::string shown =
        ParameterLine(LaunchTicket(s.clock.Today()), stopFlag, [&settings](const std::string& key) {
          return key == "AdminPassword" ? std::string("***") : settings.Value(key);
        });
    const bool started =
        s.shell.Open(s.host.Handle(), kLaunchedClientName, line, kProductFolderBare);
    s.log.Event(started ? std::string("started ") + kLaunchedClientName + " " + shown
                        : std::string(kLaunchedClientName) + " " + shown + " could not be started");
  } else {
    s.log.Event("no main client installed: the message is shown");
    s.host.ShowMessage(kNoServerMessage);
  }
}

}  // namespace tolvane::update
