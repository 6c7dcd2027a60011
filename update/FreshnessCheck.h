#pragma once
// Whether a local file must be fetched again: missing, or its stamp or length
// differs from what the list says.

#include <cstdint>
#include <string>

#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "update/DateTime.h"

namespace tolvane::update {

// A list row's date plus its time of day, the date read first (ConvertError), as
// the client compares it with a file's stamp.
DateTime ListedDateTime(const std::string& date, const std::string& time,
                        const platform::TimeWords& words);
// A file's stamp as that comparison reads it.
DateTime StampDateTime(std::uint32_t dosStamp);

class FreshnessCheck {
 public:
  FreshnessCheck(platform::FileSystem& fs, const platform::Locale& locale)
      : fs_(fs), locale_(locale) {}

  // In this order, which decides the errors that can surface: a missing file (or a
  // folder, or a file dated before 1980) needs an update and no field is read; a
  // file that cannot be opened for reading and writing raises InOutError; the date,
  // then the time are read (ConvertError); a different date-time needs an update
  // and the size is not read; else the size is read (ConvertError) and compared
  // with the file's length.
  bool NeedsUpdate(const std::string& clientFolder, const std::string& name,
                   const std::string& size, const std::string& date, const std::string& time) const;

  // A list row's date plus its time of day, the date read first.
  DateTime ListedDateTime(const std::string& date, const std::string& time) const;

 private:
  platform::FileSystem& fs_;
  const platform::Locale& locale_;
};

}  // namespace tolvane::update
