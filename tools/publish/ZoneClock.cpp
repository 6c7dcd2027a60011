/*
 * Turns UTC instants into wall-clock fields by pointing the TZ variable at a named zone for the
 * length of one conversion. The constructor vets the name once, and Local relies on that check,
 * since the C library reports no error for a bad name. TZ belongs to the whole process, so
 * conversions must not overlap with other threads that read local time or the environment.
 */
#include "tools/publish/ZoneClock.h"

#include <stdlib.h>
#include <time.h>

#include <filesystem>

#include "tools/publish/PublishError.h"

namespace tolvane::publish {

namespace {

std::filesystem::path ZoneFolder() {
  const char* dir = ::getenv("TZDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo";
}

}  // namespace

ZoneClock::ZoneClock(std::string zoneName) : name_(std::move(zoneName)) {
  // The C library takes an unknown name for UTC without a word: look it up first.
  const bool plain = !name_.empty() && name_[0] != '/' && name_.find("..") == std::string::npos;
  std::error_code ec;
  // An absolute name would replace the folder in the `/` join and ".." could climb out of it, so
  // neither reaches the disk lookup. With the error code passed in, a failed lookup reads as no
  // such file.
  if (!plain || !std::filesystem::is_regular_file(ZoneFolder() / name_, ec)) {
    throw PublishError("unknown time zone '" + name_ + "' (an IANA name such as Asia/Seoul; see " +
                       ZoneFolder().string() + ")");
  }
}

CivilTime ZoneClock::Local(std::int64_t utcSeconds) const {
  const ScopedTimeZone zone(name_);
  const auto when = static_cast<time_t>(utcSeconds);
  struct tm local {};
  if (::localtime_r(&when, &local) == nullptr) {
    throw PublishError("a time outside what the system can convert");
  }
  // tm counts years from 1900 and months from 0: tm_year 125 with tm_mon 0 is January 2025.
  return CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

ScopedTimeZone::ScopedTimeZone(const std::string& zoneName) {
  if (const char* old = ::getenv("TZ")) {
    hadValue_ = true;
    // Copied, because the setenv below may invalidate the pointer from getenv.
    oldValue_ = old;
  }
  ::setenv("TZ", zoneName.c_str(), 1);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  // An absent TZ means the system's own zone while an empty one means UTC, so absence is restored
  // as absence.
  if (hadValue_) {
    ::setenv("TZ", oldValue_.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace tolvane::publish
