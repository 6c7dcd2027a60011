// The packing of file stamps that the client, the stand-in file system and the
// publisher tool share: the bits of each field, the client's years and the format's.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/DosStamp.h"

namespace tolvane::platform {
namespace {

TEST(DosStampTest, PacksTheClientsYearsAndUnpacksToTheEvenSecond) {
  const struct {
    DosStampFields fields;
    int lastYear;
    std::optional<std::uint32_t> stamp;
  } cases[] = {
      {{1980, 1, 1, 0, 0, 0}, kDosStampLastYear, 0x00210000u},
      {{2099, 12, 31, 23, 59, 58}, kDosStampLastYear, 0xEF9FBF7Du},
      {{2099, 12, 31, 23, 59, 59}, kDosStampLastYear, 0xEF9FBF7Du},  // odd second: the one below
      {{2024, 3, 7, 13, 45, 21}, kDosStampLastYear, 0x58676DAAu},
      {{1979, 12, 31, 23, 59, 58}, kDosStampLastYear, std::nullopt},
      {{2100, 1, 1, 0, 0, 0}, kDosStampLastYear, std::nullopt},
      // Windows reads stamps up to the end of the format's years.
      {{2107, 12, 31, 23, 59, 58}, kDosStampFormatLastYear, 0xFF9FBF7Du},
      {{2108, 1, 1, 0, 0, 0}, kDosStampFormatLastYear, std::nullopt},
      {{2108, 1, 1, 0, 0, 0}, 2200, std::nullopt},
      // A day that does not exist still packs, for its reader to refuse; a field
      // too large for its bits would spill into its neighbour and does not.
      {{2021, 2, 29, 24, 0, 60}, kDosStampLastYear, 0x525DC01Eu},
      {{2024, 16, 1, 0, 0, 0}, kDosStampLastYear, std::nullopt},
      {{2024, 1, 32, 0, 0, 0}, kDosStampLastYear, std::nullopt},
      {{2024, 1, 1, 32, 0, 0}, kDosStampLastYear, std::nullopt},
      {{2024, 1, 1, 0, 64, 0}, kDosStampLastYear, std::nullopt},
      {{2024, 1, 1, 0, 0, 64}, kDosStampLastYear, std::nullopt},
      {{2024, 1, 1, 0, 0, -1}, kDosStampLastYear, std::nullopt},
  };
  for (const auto& c : cases) {
    const DosStampFields& f = c.fields;
    SCOPED_TRACE(::testing::Message() << f.year << "-" << f.month << "-" << f.day << " " << f.hour
                                      << ":" << f.minute << ":" << f.second);
    EXPECT_EQ(PackDosStamp(f, c.lastYear), c.stamp);
    if (!c.stamp) continue;
    const DosStampFields back = UnpackDosStamp(*c.stamp);
    EXPECT_EQ(back.year, f.year);
    EXPECT_EQ(back.month, f.month);
    EXPECT_EQ(back.day, f.day);
    EXPECT_EQ(back.hour, f.hour);
    EXPECT_EQ(back.minute, f.minute);
    EXPECT_EQ(back.second, f.second - f.second % 2);
  }
}

}  // namespace
}  // namespace tolvane::platform
