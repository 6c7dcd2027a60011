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

void Win32Clock::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace tolvane::platform
