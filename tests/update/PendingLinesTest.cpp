// The lines of the list still to interpret, as the list file's text splits into them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/PendingLines.h"

namespace tolvane::testing {
namespace {

TEST(PendingLinesTest, SplitsLikeTheListFileIsRead) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\nb\n\n", {"a", "", "b", ""}},
      {"\r\r\n\n", {"", "", ""}},
      {std::string("a\nb\0c\nd", 7), {"a", "b"}},  // a zero byte ends the text
  };
  for (const auto& c : cases) {
    update::PendingLines lines(c.text);
    EXPECT_EQ(lines.Size(), c.lines.size());
    EXPECT_EQ(lines.Remaining(), c.lines);
    std::vector<std::string> taken;
    while (!lines.Empty()) {
      taken.emplace_back(lines.Front());
      lines.PopFront();
    }
    EXPECT_EQ(taken, c.lines);
  }
}

}  // namespace
}  // namespace tolvane::testing
