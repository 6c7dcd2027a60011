// WinHttpReadLoop.exe: the least a Windows program must do to fetch a file over
// HTTPS through WinHTTP, as the yardstick for Tolvane.exe's web downloads under the
// same Wine. One synchronous GET, then WinHttpReadData in a loop into one buffer of
// the given size, the bytes discarded: what is left is WinHTTP's own cost. With
// LOCAL_FILE, each block is also written to that file as it comes (not flushed):
// what writing adds when nothing overlaps it.
//
//   WinHttpReadLoop.exe HOST PORT SERVER_PATH BLOCK_BYTES [LOCAL_FILE]
//
// Prints one line: "bytes=N block=B transfer_s=T session_s=S", where T runs from
// the request's send to the last read and S from WinHttpOpen to the handles closed.
// Exit code 0 on a 200 whose body matched its Content-Length, 1 otherwise.

#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/wine/Stopwatch.h"

namespace {

using tolvane::bench::Stopwatch;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "WinHttpReadLoop: %s failed: %lu\n", what, GetLastError());
  std::exit(1);
}

std::wstring Wide(const char* text) {
  std::wstring wide;
  for (; *text != '\0'; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: WinHttpReadLoop HOST PORT SERVER_PATH BLOCK_BYTES [LOCAL_FILE]\n");
    return 2;
  }
  const std::wstring host = Wide(argv[1]);
  const auto port = static_cast<INTERNET_PORT>(std::atoi(argv[2]));
  const std::wstring path = Wide(argv[3]);
  const DWORD block = static_cast<DWORD>(std::atol(argv[4]));
  if (block == 0) return 2;

  const Stopwatch session;
  const HINTERNET internet = WinHttpOpen(L"WinHttpReadLoop", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (internet == nullptr) Fail("WinHttpOpen");
  const HINTERNET connection = WinHttpConnect(internet, host.c_str(), port, 0);
  if (connection == nullptr) Fail("WinHttpConnect");
  const HINTERNET request =
      WinHttpOpenRequest(connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (request == nullptr) Fail("WinHttpOpenRequest");

  const Stopwatch transfer;
  if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                          0)) {
    Fail("WinHttpSendRequest");
  }
  if (!WinHttpReceiveResponse(request, nullptr)) Fail("WinHttpReceiveResponse");
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    Fail("WinHttpQueryHeaders");
  }
  wchar_t length[32] = {};
  DWORD lengthBytes = sizeof length;
  const bool haveLength =
      WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                          length, &lengthBytes, WINHTTP_NO_HEADER_INDEX) != FALSE;

  HANDLE file = INVALID_HANDLE_VALUE;
  if (argc == 6) {
    file = CreateFileA(argv[5], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("CreateFileA");
  }
  std::vector<char> buffer(block);
  long long received = 0;
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(request, buffer.data(), block, &got)) Fail("WinHttpReadData");
    if (got == 0) break;
    received += got;
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE &&
        (!WriteFile(file, buffer.data(), got, &written, nullptr) || written != got)) {
      Fail("WriteFile");
    }
  }
  const double transferSeconds = transfer.Seconds();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(internet);
  const double sessionSeconds = session.Seconds();

  std::printf("bytes=%lld block=%lu transfer_s=%.6f session_s=%.6f\n", received,
              static_cast<unsigned long>(block), transferSeconds, sessionSeconds);
  const bool complete = !haveLength || std::wcstoll(length, nullptr, 10) == received;
  return status == 200 && complete ? 0 : 1;
}
