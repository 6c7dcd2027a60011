#pragma once
// The hand-off's launch: the next updater build in copy mode, or the main client
// with its parameter line, or the message that the server cannot be reached.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Shell.h"
#include "platform/WindowHost.h"
#include "update/RunLog.h"
#include "update/Settings.h"

namespace tolvane::update {

// The launch ticket of a day, which the main client recomputes from its own
// clock to see that it was started by the updater today:
//
//   ticket = year * 10000 + month * 100 + day      (2024-03-07 -> 20240307)
//
// the local date's digits read as one decimal number.
std::int64_t LaunchTicket(const platform::LocalDate& today);

// The nine blank-separated fields: ticket, placeholder "`", stop field ("999" or
// "0"), ServerAddress, ServerPort and AdminPassword as they are (empty stays
// empty), then CompanyName, CompanyTel and HomePage with "`" for an empty value.
// Values go in untrimmed and unquoted.
std::string ParameterLine(std::int64_t ticket, bool stopFlag,
                          const std::function<std::string(const std::string& key)>& setting);

// "The server cannot be reached. Please try again a little later.", in Korean,
// as its CP949 bytes (48).
inline constexpr const char kNoServerMessage[] =
    "\xbc\xad\xb9\xf6\xbf\xcd \xc1\xa2\xbc\xd3\xc7\xd2 \xbc\xf6 \xbe\xf8\xbd\xc0\xb4\xcf"
    "\xb4\xd9. \xc0\xe1\xbd\xc3\xc8\xc4 \xbb\xe7\xbf\xeb\xc7\xd8 \xc1\xd6\xbc\xbc\xbf\xe4.";

struct LaunchServices {
  platform::FileSystem& fs;
  const platform::Clock& clock;
  platform::Shell& shell;
  platform::WindowHost& host;
  RunLog& log;
};

// Starts the next updater build in copy mode when this run fetched and accepted
// one (a leftover one, or one that does not start, is deleted instead); else a
// fresh copy of the installed main client with the parameter line; else shows the
// message.
void LaunchNextProgram(bool nextBuildAccepted, bool stopFlag, const Settings& settings,
                       const LaunchServices& services);

}  // namespace tolvane::update
