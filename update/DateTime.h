#pragma once
// Date-time values as the run keeps them: days since 1899-12-30 with the time of
// day as the fraction, in double precision. Two values are compared only as such
// doubles, so a date read from text and a file's stamp must be built the same way.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Locale.h"

namespace tolvane::update {

using DateTime = double;

struct DateParts {
  int year = 0;
  int month = 0;
  int day = 0;
};

struct TimeParts {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The short date form of lists and logs is year, month and day separated by this
// ("yyyy-mm-dd").
inline constexpr char kDateSeparator = '-';

// Nothing for a day that does not exist (years 1 to 9999).
std::optional<DateTime> TryEncodeDate(int year, int month, int day);
// Nothing unless hour < 24, minute < 60, second < 60, millisecond < 1000.
std::optional<DateTime> TryEncodeTime(int hour, int minute, int second, int millisecond);
// As the Try forms; an impossible argument raises ConvertError.
DateTime EncodeDate(int year, int month, int day);
DateTime EncodeTime(int hour, int minute, int second, int millisecond);

// For values from 1899-12-30 on, rounded to the millisecond.
DateParts DecodeDate(DateTime value);
TimeParts DecodeTime(DateTime value);

// Three numbers, year, month and day, separated by kDateSeparator; blanks may
// stand around each part. Raises ConvertError("'<text>' is not a valid date").
DateTime StrToDate(const std::string& text);

// Hours, then optional minutes and seconds after the time separator, then optional
// milliseconds after the decimal separator. A morning or afternoon marker (the
// locale's words, or "AM"/"PM"), in any letter case, may stand before or after the
// numbers; the hour must then be 1 to 12. Blanks may stand around each part.
// Raises ConvertError("'<text>' is not a valid time").
DateTime StrToTime(const std::string& text, const platform::TimeWords& words);

// The date written in the short date form, "yyyy-mm-dd".
std::string DateToStr(DateTime value);

// MS-DOS packed stamp (date in the high 16 bits, time in the low 16 bits, seconds
// in steps of two) to a date-time. The same arithmetic as EncodeDate + EncodeTime,
// so that it compares equal with a date and time read from text.
DateTime DosStampToDateTime(std::uint32_t stamp);
// The stamp for a date-time, an odd second stored as the even one below it;
// nothing outside the years the client writes (platform/DosStamp.h).
std::optional<std::uint32_t> DateTimeToDosStamp(DateTime value);

}  // namespace tolvane::update
