#pragma once
// The main client's parameter line and the launch ticket in it.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Clock.h"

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

}  // namespace tolvane::update
