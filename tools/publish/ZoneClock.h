#pragma once
// Wall-clock time in the client machines' time zone, from the system's zoneinfo
// (an IANA name such as "Asia/Seoul"), for any instant.

#include <cstdint>
#include <string>

namespace tolvane::publish {

struct CivilTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class ZoneClock {
 public:
  // PublishError when the system has no such zone.
  explicit ZoneClock(std::string zoneName);
  const std::string& name() const { return name_; }
  // The local time in the zone at `utcSeconds` (seconds since 1970-01-01 UTC).
  CivilTime Local(std::int64_t utcSeconds) const;

 private:
  std::string name_;
};

// Runs with TZ set to a zone for the duration (the portable file system reads
// local time through TZ); the old value comes back at the end.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zoneName);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool hadValue_ = false;
  std::string oldValue_;
};

}  // namespace tolvane::publish
