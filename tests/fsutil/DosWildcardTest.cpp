// Windows' file-name wildcards as FindFirstFile matches them, which the stand-in
// file system's searches and the publisher tool's lint rely on.
#include <gtest/gtest.h>

#include "platform/DosWildcard.h"

namespace tolvane::platform {
namespace {

// The rows fix where these wildcards differ from plain globbing. A "?" may stand for nothing at
// the end of the name or before a dot, so "a?" takes "a" and "file?.txt" takes "file.txt", yet
// "a?c" refuses "ac". "*.*" takes a name without a dot, and "*." refuses "a.txt". The whole name
// must be used up: "*a*b" takes "xaxxb" but not "xaxxbc".
TEST(DosWildcardTest, MatchesAsFindFirstFileDoes) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "anything.txt", true},
      {"*", ".", true},
      {"*.*", "noext", true},
      {"*.*", "a.b.c", true},
      {"*.txt", "a.txt", true},
      {"*.txt", "a.TXT", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "txt", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?", "a", true},
      {"file?.txt", "file.txt", true},
      {"file?.txt", "file1.txt", true},
      {"file?.txt", "file12.txt", false},
      {"*.", "noext", true},
      {"*.", "a.txt", false},
      {"name.*", "name", true},
      {"name.*", "name.x", true},
      {"*a*b", "xaxxb", true},
      {"*a*b", "xaxxbc", false},
      {"ABC", "abc", true},
      {"abc", "abd", false},
      {"*.t?t", "x.txt", true},
      {"*.t*", "x.y.tab", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

}  // namespace
}  // namespace tolvane::platform
