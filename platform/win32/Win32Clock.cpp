/*
 * Reads the local date and time from one GetLocalTime call per query and sleeps through Windows,
 * keeping no state.
 */
#include "platform/win32/Win32Clock.h"

#include <windows.h>

namespace tolvane::platform {

LocalDate Win32Clock::Today() const {
  SYSTEMTIME now;
  GetLocalTime(&now);
  LocalDate date;
  date.year = now.wYear;
  date.month = now.wMonth;
  date.day = now.wDay;
  return date;
}

// Without the leading :: this method would call itself.
void Win32Clock::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

LocalTime Win32Clock::LocalNow() const {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {
      {now.wYear, now.wMonth, now.wDay}, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace tolvane::platform
