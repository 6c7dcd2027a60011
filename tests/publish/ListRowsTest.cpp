// The tool's reading of a list's rows against the client's: where a list says a
// thing twice or unreadably, both take the same one.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/publish/ListRows.h"
#include "update/ReleaseCheck.h"

namespace tolvane::testing {
namespace {

TEST(ListRows, KeepsTheSerialTheClientTakes) {
  const struct {
    const char* what;
    std::string list;
    std::string serial;  // as ListRows keeps it
    std::optional<std::uint64_t> clientSerial;
  } cases[] = {
      {"two_serial_lines", "SERIAL 12\r\nSPATH /x\r\nSERIAL 13\r\n", "12", 12},
      {"nineteen_digits", "SERIAL 1234567890123456789\r\n", "1234567890123456789",
       1234567890123456789u},
      {"no_serial", "SPATH /x\r\n", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const publish::ListContent content = publish::ReadListRows(c.list);
    EXPECT_EQ(content.serial, c.serial);
    EXPECT_EQ(update::ListSerial(c.list), c.clientSerial);
  }
}

TEST(ListRows, ReadsADigestAsTheClientDoes) {
  const std::string list = "SPATH /x\r\nCPATH C:\\x\r\nSHA256 " + std::string(64, 'A') +
                           "\r\nFILE a 1 2026-01-01 1:00:00\r\n"
                           "SHA256 zz\r\nFILE b 1 2026-01-01 1:00:00\r\n"
                           "FILE c 1 2026-01-01 1:00:00\r\n";
  const publish::ListContent content = publish::ReadListRows(list);
  ASSERT_EQ(content.rows.size(), 3u);
  // Either case is one digest; one the client cannot read is none; a digest is
  // for the next row only.
  EXPECT_EQ(content.rows[0].sha256, update::ParseSha256Hex(std::string(64, 'a')));
  EXPECT_EQ(content.rows[1].sha256, std::nullopt);
  EXPECT_EQ(content.rows[2].sha256, std::nullopt);
}

}  // namespace
}  // namespace tolvane::testing
