/*
 * Pins down how a raw command line becomes a list of arguments and when that list selects the copy
 * mode. Both tests run a table of lines through SplitCommandLine; the second also checks that
 * FirstArgument, given the raw line, agrees with IsCopyMode, given the split list. A failing row
 * prints its description or its line, and the rows after it still run.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::app {
namespace {

using Args = std::vector<std::string>;

// The expected arguments leave out the program name. The line is a std::string so that a row can
// hold a zero byte.
struct SplitCase {
  const char* what;
  std::string line;
  Args arguments;
};

TEST(SplitCommandLine, SplitsTheWindowsWay) {
  // In the backslash row the quote after the backslash still opens a quoted part, so the blank in
  // it does not split. The last row passes its length of 9, because the literal alone would end at
  // its zero byte.
  const std::vector<SplitCase> cases = {
      {"empty line", "", {}},
      {"program name only", "Tolvane.exe", {}},
      {"one argument", "Tolvane.exe copy", {"copy"}},
      {"quoted program name with blanks", "\"C:\\Program Files\\Tolvane.exe\" copy", {"copy"}},
      {"runs of blanks", "  Tolvane.exe   copy    extra  ", {"copy", "extra"}},
      {"tabs and control characters separate", "Tolvane.exe\tcopy\x01x\ny", {"copy", "x", "y"}},
      {"quotes group blanks and are dropped", "Tolvane.exe \"two words\" x", {"two words", "x"}},
      {"quotes inside an argument", "Tolvane.exe co\"py\" a\"b c\"d", {"copy", "ab cd"}},
      {"a quoted copy is copy", "Tolvane.exe \"copy\"", {"copy"}},
      {"a backslash is an ordinary character", "T.exe a\\\"b c\" d\\\\", {"a\\b c", "d\\\\"}},
      {"an open quote runs to the end", "T.exe \"open to the end", {"open to the end"}},
      {"an empty pair where an argument begins is skipped",
       "T.exe \"\" copy \"\"\"\"x",
       {"copy", "x"}},
      {"a lone quote at the end ends the list", "T.exe x \"", {"x"}},
      {"a quoted blank is an argument", "T.exe \" \" y", {" ", "y"}},
      {"bytes above 127 are ordinary", "T.exe \xC7\xD1\xB1\xDB \xA0", {"\xC7\xD1\xB1\xDB", "\xA0"}},
      {"the program name runs on after its closing quote", "\"C:\\a b\\T.exe\"copy x", {"x"}},
      {"an embedded zero ends the line", std::string("T.exe a\0b", 9), {"a"}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.what;
}

TEST(SplitCommandLine, OnlyExactlyCopyAsFirstArgumentSelectsTheCopyMode) {
  // Letter case, extra letters and a quoted trailing blank each make a different word, and the
  // Quendro.exe row shows that the program's name plays no part.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Tolvane.exe copy", true},
      {"Tolvane.exe copy 127.0.0.1 more", true},
      {"\"C:\\x y\\Quendro.exe\" copy", true},
      {"Tolvane.exe", false},
      {"Tolvane.exe Copy", false},
      {"Tolvane.exe COPY", false},
      {"Tolvane.exe copyx", false},
      {"Tolvane.exe \"copy \"", false},
      {"Tolvane.exe 127.0.0.1 copy", false},
  };
  for (const auto& [line, copy] : cases) {
    EXPECT_EQ(IsCopyMode(SplitCommandLine(line)), copy) << line;
    EXPECT_EQ(FirstArgument(line) == "copy", copy) << line;
  }
}

}  // namespace
}  // namespace tolvane::app
