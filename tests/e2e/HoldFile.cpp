// HoldFile.exe: holds a file open the way an antivirus scanner or a second program
// does while it reads it, so that a test can see what the updater does with a file
// it cannot move.
//
//   HoldFile.exe PATH READY_FILE RELEASE_FILE TIMEOUT_S
//
// Opens PATH for reading, sharing reading only (no writing, no deleting or
// renaming by anyone else), then creates READY_FILE, then keeps the file open
// until RELEASE_FILE exists or TIMEOUT_S seconds have passed, then closes it and
// ends. Exit code 0 when released, 3 when the time ran out, 1 when PATH could not
// be opened (the Windows error code on stderr), 2 for a wrong command line or a
// READY_FILE that cannot be written.

#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: HoldFile.exe PATH READY_FILE RELEASE_FILE TIMEOUT_S\n");
    return 2;
  }
  const char* path = argv[1];
  const char* ready = argv[2];
  const char* release = argv[3];
  const long timeoutSeconds = std::strtol(argv[4], nullptr, 10);
  if (timeoutSeconds <= 0) {
    std::fprintf(stderr, "HoldFile: TIMEOUT_S must be a positive number of seconds\n");
    return 2;
  }

  HANDLE held = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "HoldFile: cannot open %s (error %lu)\n", path, GetLastError());
    return 1;
  }

  HANDLE mark =
      CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "HoldFile: cannot write %s (error %lu)\n", ready, GetLastError());
    CloseHandle(held);
    return 2;
  }
  DWORD written = 0;
  WriteFile(mark, "held\r\n", 6, &written, nullptr);
  CloseHandle(mark);

  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutSeconds) * 1000;
  int code = 3;
  while (GetTickCount64() < deadline) {
    if (GetFileAttributesA(release) != INVALID_FILE_ATTRIBUTES) {
      code = 0;
      break;
    }
    Sleep(50);
  }
  CloseHandle(held);
  return code;
}
