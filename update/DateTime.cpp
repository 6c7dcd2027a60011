/*
 * Converts between calendar parts, text, MS-DOS stamps and a double that counts days from
 * 1899-12-30. Text goes through a scanner into the Try encoders, which check ranges before doing
 * any arithmetic; the parsers and the throwing encoders turn an empty result into ConvertError.
 * Decoding first rounds to whole milliseconds, so the date and the time of one value come from the
 * same integer. A stamp is unpacked and passed through the same encoders as text, which lets the
 * two doubles be compared for equality.
 */
#include "update/DateTime.h"

#include <cmath>
#include <cstdio>

#include "platform/DosStamp.h"
#include "update/Convert.h"

namespace tolvane::update {

namespace {

constexpr std::int64_t kMsecsPerDay = 86400000;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the very end; January and February belong
  // to the year before.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Adding the unsigned form of -3 wraps round to a subtraction: March becomes month 0, January
  // month 10. For 1970-01-01, y is 1969, doy 306 and doe 135080; with era 4 the result is 584388 +
  // 135080 - 719468 = 0.
  const unsigned doy = (153 * (m + (m > 2 ? static_cast<unsigned>(-3) : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

DateParts CivilFromDays(std::int64_t z) {
  z += 719468;
  // Integer division truncates toward zero, so a negative count is shifted first to land in the
  // era below.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters only on the final day of
  // an era: doe 146096 gives 145999 / 365 = 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  DateParts parts;
  parts.year = static_cast<int>(y + (m <= 2 ? 1 : 0));
  parts.month = static_cast<int>(m);
  parts.day = static_cast<int>(d);
  return parts;
}

// 1899-12-30, day 0 of the date-time type, counted from 1970-01-01.
constexpr std::int64_t kDayZero = -25569;

bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must already be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Many fractions of a day have no exact binary form, so cutting off instead of rounding could lose
// a millisecond.
std::int64_t RoundToMsecs(DateTime value) {
  return static_cast<std::int64_t>(std::llround(value * static_cast<double>(kMsecsPerDay)));
}

// A scanner over one text: blanks are spaces only, as the run time reads them.
class Scanner {
 public:
  explicit Scanner(const std::string& text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  // Up to the digits that keep the number below 1000 before the next one is
  // added, as the run time's scanner does: "2024" reads whole, "20245" leaves "5".
  bool Number(int& value) {
    SkipBlanks();
    std::size_t i = pos_;
    int n = 0;
    // The limit is tested before a digit is added, so 999 still takes one more and the result
    // cannot exceed 9999.
    while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9' && n < 1000) {
      n = n * 10 + (text_[i] - '0');
      ++i;
    }
    if (i == pos_) return false;
    pos_ = i;
    value = n;
    return true;
  }

  bool Char(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // A word compared without regard to ASCII letter case; an empty word never matches.
  bool Word(const std::string& word) {
    SkipBlanks();
    // pos_ never passes the end of the text, so this subtraction cannot wrap.
    if (word.empty() || text_.size() - pos_ < word.size()) return false;
    if (UpperAscii(text_.substr(pos_, word.size())) != UpperAscii(word)) return false;
    pos_ += word.size();
    return true;
  }

  // The separator may be longer than one character in a locale.
  bool Separator(const std::string& separator) {
    if (separator.size() == 1) return Char(separator[0]);
    SkipBlanks();
    if (!separator.empty() && text_.compare(pos_, separator.size(), separator) == 0) {
      pos_ += separator.size();
      return true;
    }
    return false;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }

 private:
  // Held by reference: the text must outlive the scanner.
  const std::string& text_;
  std::size_t pos_ = 0;
};

// -1 for no marker, 0 for morning, 12 for afternoon.
int ScanMarker(Scanner& scan, const platform::TimeWords& words) {
  if (scan.Word(words.amWord) || scan.Word("AM")) return 0;
  if (scan.Word(words.pmWord) || scan.Word("PM")) return 12;
  return -1;
}

std::optional<DateTime> ScanTime(const std::string& text, const platform::TimeWords& words) {
  Scanner scan(text);
  int baseHour = ScanMarker(scan, words);
  int hour = 0;
  int minute = 0;
  int second = 0;
  int msec = 0;
  if (!scan.Number(hour)) return std::nullopt;
  if (scan.Separator(words.timeSeparator)) {
    if (!scan.Number(minute)) return std::nullopt;
    if (scan.Separator(words.timeSeparator)) {
      if (!scan.Number(second)) return std::nullopt;
      if (scan.Separator(words.decimalSeparator)) {
        // The digits are a count of milliseconds, not a decimal fraction: "5" after the separator
        // means 5 ms, and 1000 or more is refused by the encoder.
        if (!scan.Number(msec)) return std::nullopt;
      }
    }
  }
  // A trailing marker is looked for only when none came first, so "AM 3 PM" leaves text over and
  // fails below.
  if (baseHour < 0) baseHour = ScanMarker(scan, words);
  if (baseHour >= 0) {
    if (hour == 0 || hour > 12) return std::nullopt;
    // Hour 12 starts its half of the day: 12 AM becomes 0, 12 PM becomes 12, and 3 PM becomes 15.
    if (hour == 12) hour = 0;
    hour += baseHour;
  }
  scan.SkipBlanks();
  if (!scan.AtEnd()) return std::nullopt;
  return TryEncodeTime(hour, minute, second, msec);
}

}  // namespace

std::optional<DateTime> TryEncodeDate(int year, int month, int day) {
  // The month is tested before DaysInMonth is called, which keeps its table index in range.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  return static_cast<DateTime>(
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDayZero);
}

std::optional<DateTime> TryEncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 ||
      millisecond < 0 || millisecond >= 1000) {
    return std::nullopt;
  }
  // The range check keeps this below one day, so the result lies in [0, 1): 18:00 is 64800000 /
  // 86400000 = 0.75.
  const std::int64_t msecs =
      ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
  return static_cast<double>(msecs) / static_cast<double>(kMsecsPerDay);
}

DateTime EncodeDate(int year, int month, int day) {
  const auto value = TryEncodeDate(year, month, day);
  if (!value) throw ConvertError("Invalid argument to date encode");
  return *value;
}

DateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  const auto value = TryEncodeTime(hour, minute, second, millisecond);
  if (!value) throw ConvertError("Invalid argument to time encode");
  return *value;
}

DateParts DecodeDate(DateTime value) {
  const std::int64_t msecs = RoundToMsecs(value);
  std::int64_t days = msecs / kMsecsPerDay;
  // Moves a negative remainder to the day below, matching the day's length that DecodeTime adds.
  if (msecs % kMsecsPerDay < 0) --days;
  return CivilFromDays(days + kDayZero);
}

TimeParts DecodeTime(DateTime value) {
  std::int64_t msecs = RoundToMsecs(value) % kMsecsPerDay;
  if (msecs < 0) msecs += kMsecsPerDay;
  TimeParts parts;
  parts.millisecond = static_cast<int>(msecs % 1000);
  msecs /= 1000;
  parts.second = static_cast<int>(msecs % 60);
  msecs /= 60;
  parts.minute = static_cast<int>(msecs % 60);
  parts.hour = static_cast<int>(msecs / 60);
  return parts;
}

DateTime StrToDate(const std::string& text) {
  Scanner scan(text);
  int year = 0;
  int month = 0;
  int day = 0;
  std::optional<DateTime> value;
  // The chain stops at the first part that does not fit; a malformed text and an impossible day
  // such as 2023-02-29 both leave value empty and raise the same error.
  if (scan.Number(year) && scan.Char(kDateSeparator) && scan.Number(month) &&
      scan.Char(kDateSeparator) && scan.Number(day)) {
    scan.SkipBlanks();
    if (scan.AtEnd()) value = TryEncodeDate(year, month, day);
  }
  if (!value) throw ConvertError("'" + text + "' is not a valid date");
  return *value;
}

DateTime StrToTime(const std::string& text, const platform::TimeWords& words) {
  const auto value = ScanTime(text, words);
  if (!value) throw ConvertError("'" + text + "' is not a valid time");
  return *value;
}

std::string DateToStr(DateTime value) {
  const DateParts d = DecodeDate(value);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%c%02d%c%02d", d.year, kDateSeparator, d.month,
                kDateSeparator, d.day);
  return buffer;
}

DateTime DosStampToDateTime(std::uint32_t stamp) {
  const platform::DosStampFields f = platform::UnpackDosStamp(stamp);
  const auto day = TryEncodeDate(f.year, f.month, f.day);
  const auto tod = TryEncodeTime(f.hour, f.minute, f.second, 0);
  // A half that cannot be encoded counts as zero, so a stamp with month 0 yields just its time of
  // day instead of an error.
  return (day ? *day : 0.0) + (tod ? *tod : 0.0);
}

std::optional<std::uint32_t> DateTimeToDosStamp(DateTime value) {
  const DateParts d = DecodeDate(value);
  const TimeParts t = DecodeTime(value);
  return platform::PackDosStamp({d.year, d.month, d.day, t.hour, t.minute, t.second});
}

}  // namespace tolvane::update
