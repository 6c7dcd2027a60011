#pragma once
// The time of day as the client machines write it: a Windows time pattern
// ("H:mm:ss", "h:mm:ss tt", "tt h:mm:ss") with the locale's morning and afternoon
// words, in the clients' code page.

#include <string>

#include "platform/Locale.h"

namespace tolvane::publish {

struct TimeFormat {
  std::string pattern = "H:mm:ss";
  std::string amWord = "AM";  // bytes in the clients' code page
  std::string pmWord = "PM";
  int codePage = 1252;  // the code page that clients of this form use

  // The time words a client with this form reads times with.
  platform::TimeWords Words() const;
  // The time of day written in the pattern.
  std::string Format(int hour, int minute, int second) const;
};

// A named locale's form ("en-US", "ko-KR", "de-DE", "en-GB", "ja-JP") or a
// pattern of H, HH, h, hh, mm, ss, tt and literal text. A 12-hour pattern must
// have "tt"; every pattern must show minutes and seconds. PublishError otherwise.
TimeFormat TimeFormatNamed(const std::string& nameOrPattern);

}  // namespace tolvane::publish
