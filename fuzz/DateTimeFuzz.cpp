// Dates and times as the upgrade list writes them. Reading any text either fails
// with ConvertError or gives a value that survives the way back: a date written
// and read again, a value split into its parts and encoded again, and, in the
// years an MS-DOS stamp holds, a stamp and back to the same stamp.
//
// Input: byte 0 picks the locale's time words; the rest up to the first line feed
// is the date text, the rest after it the time text. The last four bytes of the
// input also make a raw MS-DOS stamp.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "platform/DosStamp.h"
#include "platform/Locale.h"
#include "update/Convert.h"
#include "update/DateTime.h"

namespace {

using tolvane::fuzz::Require;
using tolvane::platform::TimeWords;
namespace platform = tolvane::platform;
namespace update = tolvane::update;

// Time words of a few of the client machines' locales, in their ANSI code pages.
const TimeWords kLocales[] = {
    {":", ".", "AM", "PM"},                              // en-US
    {":", ".", "\xBF\xC0\xC0\xFC", "\xBF\xC0\xC8\xC4"},  // ko-KR (CP949)
    {":", ",", "", ""},                                  // de-DE: no markers
    {".", ",", "a.m.", "p.m."},                          // a dot between the parts
    {"h", ",", "vorm.", "nachm."},                       // a letter between the parts
    {"::", "..", "AM", "PM"},                            // separators of two characters
};

std::optional<update::DateTime> ReadDate(const std::string& text) {
  try {
    return update::StrToDate(text);
  } catch (const update::ConvertError&) {
    return std::nullopt;
  }
}

std::optional<update::DateTime> ReadTime(const std::string& text, const TimeWords& words) {
  try {
    return update::StrToTime(text, words);
  } catch (const update::ConvertError&) {
    return std::nullopt;
  }
}

void CheckDate(update::DateTime date) {
  Require(date == static_cast<double>(static_cast<std::int64_t>(date)), "a date is whole days");
  const update::DateParts parts = update::DecodeDate(date);
  Require(update::TryEncodeDate(parts.year, parts.month, parts.day) == date,
          "a date's parts encode to the same date");
  Require(ReadDate(update::DateToStr(date)) == date,
          "a date written in the short form reads back the same");
}

void CheckTime(update::DateTime time) {
  Require(time >= 0.0 && time < 1.0, "a time of day is a fraction of a day");
  const update::TimeParts parts = update::DecodeTime(time);
  Require(update::TryEncodeTime(parts.hour, parts.minute, parts.second, parts.millisecond) == time,
          "a time's parts encode to the same time");
}

// A list row's date and time against a file's stamp, as the freshness check
// compares them.
void CheckStamp(update::DateTime date, update::DateTime time) {
  const update::DateTime value = date + time;
  const update::DateParts d = update::DecodeDate(value);
  const update::TimeParts t = update::DecodeTime(value);
  const std::optional<std::uint32_t> stamp = update::DateTimeToDosStamp(value);
  Require(stamp.has_value() ==
              (d.year >= platform::kDosStampFirstYear && d.year <= platform::kDosStampLastYear),
          "a stamp exists exactly for the years the client writes");
  if (!stamp) return;
  const update::DateTime stamped = update::DosStampToDateTime(*stamp);
  const update::DateTime even = *update::TryEncodeDate(d.year, d.month, d.day) +
                                *update::TryEncodeTime(t.hour, t.minute, t.second / 2 * 2, 0);
  Require(stamped == even, "a stamp keeps the date-time to the even second below");
  Require(update::DateTimeToDosStamp(stamped) == stamp, "a stamp's date-time gives the stamp");
}

// Any 32 bits as a stamp: its fields pack again to the same bits, and a stamp whose
// fields are a real date and time, in the years the client writes, comes back
// unchanged from a date-time.
void CheckRawStamp(std::uint32_t stamp) {
  const platform::DosStampFields f = platform::UnpackDosStamp(stamp);
  Require(f.second % 2 == 0, "a stamp holds even seconds");
  Require(platform::PackDosStamp(f, platform::kDosStampFormatLastYear) == stamp,
          "a stamp's fields pack to the same stamp");
  const bool real = f.year <= platform::kDosStampLastYear &&
                    update::TryEncodeDate(f.year, f.month, f.day).has_value() &&
                    update::TryEncodeTime(f.hour, f.minute, f.second, 0).has_value();
  Require(platform::PackDosStamp(f).has_value() == (f.year <= platform::kDosStampLastYear),
          "the client packs exactly the years it writes");
  const std::optional<std::uint32_t> back =
      update::DateTimeToDosStamp(update::DosStampToDateTime(stamp));
  if (real) Require(back == stamp, "a real stamp survives the way to a date-time and back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const TimeWords& words = kLocales[data[0] % std::size(kLocales)];

  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t feed = rest.find('\n');
  const std::string dateText = rest.substr(0, feed);
  const std::string timeText = feed == std::string::npos ? rest : rest.substr(feed + 1);

  const std::optional<update::DateTime> date = ReadDate(dateText);
  const std::optional<update::DateTime> time = ReadTime(timeText, words);
  // Values before 1899-12-30 are negative; the decoding is only promised from there on.
  if (date && *date >= 0) CheckDate(*date);
  if (time) CheckTime(*time);
  if (date && *date >= 0 && time) CheckStamp(*date, *time);

  if (size >= 4) {
    std::uint32_t stamp = 0;
    std::memcpy(&stamp, data + size - 4, 4);
    CheckRawStamp(stamp);
  }
  return 0;
}
