// The main client's parameter line and launch ticket.

#include <gtest/gtest.h>

#include <map>

#include "update/HandOff.h"

namespace tolvane::update {
namespace {

// Fields are joined by single spaces in a fixed order, so an empty one shows as an extra space:
// with nothing set, the four spaces after the 0 enclose an empty address, port and password.
// Company name, telephone and home page turn into a backtick when empty, but a telephone of one
// space counts as set and goes in as it is.
TEST(ParameterLine, NineFieldsWithPlaceholders) {
  using Settings = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    Settings settings;
    bool stop;
    std::string expected;
  } const cases[] = {
      {"worked example",
       {{"ServerAddress", "192.0.2.10"}, {"ServerPort", "800"}, {"CompanyTel", "555-010"}},
       false,
       "20240307 ` 0 192.0.2.10 800  ` 555-010 `"},
      {"nothing set", {}, false, "20240307 ` 0    ` ` `"},
      {"stop flag", {{"AdminPassword", "pw"}}, true, "20240307 ` 999   pw ` ` `"},
      {"values go in untrimmed",
       {{"ServerAddress", "a b"},
        {"CompanyName", "Acme Ltd"},
        {"CompanyTel", " "},
        {"HomePage", "http://x/"}},
       false,
       "20240307 ` 0 a b   Acme Ltd   http://x/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = ParameterLine(20240307, c.stop, [&c](const std::string& key) {
      const auto it = c.settings.find(key);
      return it == c.settings.end() ? std::string() : it->second;
    });
    EXPECT_EQ(line, c.expected);
  }
}

// The digits are year * 10000 + month * 100 + day, so 2024, 3, 7 gives 20240307 and one-digit
// months and days keep their leading zero.
TEST(ParameterLine, TicketIsTheDateDigits) {
  EXPECT_EQ(LaunchTicket({2024, 3, 7}), 20240307);
  EXPECT_EQ(LaunchTicket({1999, 12, 31}), 19991231);
  EXPECT_EQ(LaunchTicket({2024, 3, 7}), LaunchTicket({2024, 3, 7}));
}

}  // namespace
}  // namespace tolvane::update
