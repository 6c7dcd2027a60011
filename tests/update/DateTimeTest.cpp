// Reading dates, times and integers the way the run reads list fields, and the
// MS-DOS stamp that local files keep.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "update/Convert.h"
#include "update/DateTime.h"

namespace tolvane::update {
namespace {

// Pins down, with exact comparisons of doubles, how list text becomes dates, times and integers,
// and how a moment packs into a DOS stamp and back. A date is a whole count of days and a time is
// a fraction of a day, so the two are added to make a moment. The table tests pair each text with
// its value, or with nullopt where ConvertError must be thrown with a message quoting that text.
// The last test joins both halves: text and stamp of one moment must give the same double.
double Hms(int h, int m, int s, int ms = 0) { return EncodeTime(h, m, s, ms); }

TEST(DateTime, DayNumbersCountFrom18991230) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  // Day 0 is 30 December 1899, so 31 December is 1 and 1 January 1900 is 2.
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(1980, 1, 1), 29221.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  // 2000 divides by 400 and has a 29 February; 1900 divides by 100 but not by 400 and has none.
  EXPECT_EQ(EncodeDate(2000, 2, 29) + 1, EncodeDate(2000, 3, 1));
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29));
  EXPECT_FALSE(TryEncodeDate(2023, 13, 1));
  EXPECT_THROW(EncodeDate(2023, 4, 31), ConvertError);
  // One millisecond before midnight must still decode as the 7th: the time of day is dropped, not
  // rounded up.
  const DateParts d = DecodeDate(EncodeDate(2024, 3, 7) + Hms(23, 59, 59, 999));
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 7);
  EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 7)), "2024-03-07");
}

struct DateCase {
  std::string text;
  std::optional<double> expected;
};

TEST(DateTime, StrToDateReadsYearMonthDay) {
  // Blanks may surround a part and leading zeros may be missing, but the separator must be a dash,
  // all three parts must be present and nothing may follow the day. 0099 means the year 99 itself,
  // with no century added.
  const DateCase cases[] = {
      {"2024-03-07", EncodeDate(2024, 3, 7)},
      {" 2024 - 3 -7 ", EncodeDate(2024, 3, 7)},
      {"0099-01-02", EncodeDate(99, 1, 2)},
      {"2024-02-30", std::nullopt},
      {"2024/03/07", std::nullopt},
      {"2024-03", std::nullopt},
      {"2024-03-07x", std::nullopt},
      {"2024-03-07 10:00", std::nullopt},
      {"20245-01-01", std::nullopt},
      {"", std::nullopt},
      {"1234", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.expected) {
      EXPECT_EQ(StrToDate(c.text), *c.expected);
    } else {
      try {
        StrToDate(c.text);
        ADD_FAILURE() << "read as a date";
      } catch (const ConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + c.text + "' is not a valid date");
      }
    }
  }
}

struct TimeCase {
  std::string text;
  std::optional<double> expected;
};

TEST(DateTime, StrToTimeReadsTheSystemTimeForm) {
  // The marker may stand before or after the time, in any letter case. It limits the hour: 12:00
  // AM is 0:00 and 12:30 PM stays 12:30, while 13:00 PM and 0:30 AM are refused.
  const TimeCase cases[] = {
      {"13:45:20", Hms(13, 45, 20)},
      {"9", Hms(9, 0, 0)},
      {" 9 : 05 ", Hms(9, 5, 0)},
      {"10:30:20.500", Hms(10, 30, 20, 500)},
      {"1:45 PM", Hms(13, 45, 0)},
      {"PM 1:45", Hms(13, 45, 0)},
      {"pm 01:45:20", Hms(13, 45, 20)},
      {"1:45:20pM", Hms(13, 45, 20)},
      {"12:00 AM", Hms(0, 0, 0)},
      {"12:30 PM", Hms(12, 30, 0)},
      {"am 11:59:58", Hms(11, 59, 58)},
      {"13:00 PM", std::nullopt},
      {"0:30 AM", std::nullopt},
      {"24:00", std::nullopt},
      {"10:61", std::nullopt},
      {"10:30 x", std::nullopt},
      {"10:", std::nullopt},
      {"10:30:20.", std::nullopt},
      {"AM", std::nullopt},
      {"1:45 PM PM", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.expected) {
      EXPECT_EQ(StrToTime(c.text, platform::TimeWords{}), *c.expected);
    } else {
      try {
        StrToTime(c.text, platform::TimeWords{});
        ADD_FAILURE() << "read as a time";
      } catch (const ConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + c.text + "' is not a valid time");
      }
    }
  }
}

TEST(DateTime, StrToTimeTakesTheLocaleWordsAndSeparators) {
  platform::TimeWords korean;
  korean.amWord = "\xbf\xc0\xc0\xfc";  // CP949 "morning"
  korean.pmWord = "\xbf\xc0\xc8\xc4";  // CP949 "afternoon"
  EXPECT_EQ(StrToTime("\xbf\xc0\xc8\xc4 3:04:06", korean), Hms(15, 4, 6));
  EXPECT_EQ(StrToTime("3:04:06 \xbf\xc0\xc0\xfc", korean), Hms(3, 4, 6));
  EXPECT_EQ(StrToTime("3:04 PM", korean), Hms(15, 4, 0));  // the plain words always read

  platform::TimeWords dotted;
  dotted.timeSeparator = ".";
  dotted.decimalSeparator = ",";
  EXPECT_EQ(StrToTime("13.45.20,250", dotted), Hms(13, 45, 20, 250));
  // A locale's own separator replaces the colon, so text with a colon no longer reads.
  EXPECT_THROW(StrToTime("13:45", dotted), ConvertError);
}

struct IntCase {
  std::string text;
  std::optional<std::int32_t> expected;
};

TEST(Convert, StrToIntReadsSignedDecimal) {
  // The range is that of a signed 32-bit integer. The lowest value is written as -2147483647 - 1
  // because 2147483648, without its sign, does not fit an int.
  const IntCase cases[] = {
      {"123", 123},
      {"-5", -5},
      {"+7", 7},
      {" 42 ", 42},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"99999999999", std::nullopt},
      {"12a", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
      {"1 2", std::nullopt},
      {"2024-03-07", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.expected) {
      EXPECT_EQ(StrToInt(c.text), *c.expected);
    } else {
      try {
        StrToInt(c.text);
        ADD_FAILURE() << "read as a number";
      } catch (const ConvertError& e) {
        // The text is quoted as given: a lone blank is reported as ' ', not trimmed to nothing.
        EXPECT_EQ(std::string(e.what()), "'" + c.text + "' is not a valid integer value");
      }
    }
  }
}

TEST(Convert, TrimRemovesBlanksAndControlCharacters) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(Trim("\x01\x1f"), "");
  // Byte 0xE9 is outside ASCII and must pass unchanged.
  EXPECT_EQ(UpperAscii("sPath\xe9"), "SPATH\xe9");
}

TEST(DateTime, DosStampKeepsTwoSecondStepsFrom1980To2099) {
  const double when = EncodeDate(2024, 3, 7) + Hms(13, 45, 21);
  const auto stamp = DateTimeToDosStamp(when);
  ASSERT_TRUE(stamp);
  // Seconds are stored halved: 21 / 2 gives 10, which reads back as 20.
  EXPECT_EQ(*stamp,
            ((2024u - 1980u) << 25) | (3u << 21) | (7u << 16) | (13u << 11) | (45u << 5) | 10u);
  EXPECT_EQ(DosStampToDateTime(*stamp), EncodeDate(2024, 3, 7) + Hms(13, 45, 20));

  // Moments outside the years 1980 to 2099 give no stamp.
  EXPECT_FALSE(DateTimeToDosStamp(EncodeDate(1979, 12, 31) + Hms(23, 59, 58)));
  EXPECT_FALSE(DateTimeToDosStamp(EncodeDate(2100, 1, 1)));
  EXPECT_TRUE(DateTimeToDosStamp(EncodeDate(1980, 1, 1)));
  EXPECT_TRUE(DateTimeToDosStamp(EncodeDate(2099, 12, 31) + Hms(23, 59, 58)));
}

TEST(DateTime, ListedDateTimeEqualsTheStampOfTheSameMoment) {
  // Every even second of a day, read from text and from the stamp, compares equal
  // as doubles: the freshness test depends on it.
  const double day = StrToDate("2024-03-07");
  for (int s = 0; s < 86400; s += 2) {
    const int h = s / 3600;
    const int m = s / 60 % 60;
    const int sec = s % 60;
    const std::string text =
        std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(sec);
    // Volatile makes each sum be stored as a plain double, so extra precision kept in a register
    // cannot make equal moments compare unequal.
    const volatile double listed = day + StrToTime(text, platform::TimeWords{});
    const auto stamp = DateTimeToDosStamp(listed);
    ASSERT_TRUE(stamp);
    const volatile double stamped = DosStampToDateTime(*stamp);
    ASSERT_EQ(listed, stamped) << text;
  }
}

}  // namespace
}  // namespace tolvane::update
