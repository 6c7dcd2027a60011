// LaunchStamp.exe: a program that does nothing but note the moment it started.
// The benchmark installs it as the main client, so the moment Tolvane.exe's
// launch reaches a running program is on record, and runs it on its own as the
// yardstick for a bare program's start and exit under Wine.
//
// Writes "launch-stamp.txt" beside itself: one line, the system time at entry and
// the moment its process was created (the launch: the starting program's
// CreateProcess), both in nanoseconds since 1970-01-01 UTC (comparable with the
// host's clock, which Wine reads for it), and ends. It records nothing of its
// command line.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr unsigned long long kUnixEpochTicks = 116444736000000000ULL;

unsigned long long UnixNanoseconds(const FILETIME& time) {
  const unsigned long long ticks =
      (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (ticks - kUnixEpochTicks) * 100ULL;
}

unsigned long long CreationUnixNanoseconds() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return UnixNanoseconds(created);
}

unsigned long long NowUnixNanoseconds() {
  FILETIME now{};
  // The precise call is Windows 8 and later; the plain one ticks coarser.
  using PreciseTime = void(WINAPI*)(LPFILETIME);
  static const auto precise = reinterpret_cast<PreciseTime>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
  if (precise != nullptr)
    precise(&now);
  else
    GetSystemTimeAsFileTime(&now);
  return UnixNanoseconds(now);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const unsigned long long stamp = NowUnixNanoseconds();

  char program[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, program, static_cast<DWORD>(sizeof program));
  std::string folder(program, length < sizeof program ? length : 0);
  folder.erase(folder.find_last_of("\\/") + 1);
  const std::string record = folder + "launch-stamp.txt";
  const std::string part = record + ".part";

  // Under another name first: a reader never sees half a line.
  const std::string text =
      std::to_string(stamp) + " " + std::to_string(CreationUnixNanoseconds()) + "\n";
  if (std::FILE* file = std::fopen(part.c_str(), "wb")) {
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) == 0 && written)
      MoveFileExA(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  return 0;
}
