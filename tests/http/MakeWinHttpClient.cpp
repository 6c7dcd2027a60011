/*
 * Gives the tests a WinHTTP client that uses the caller's waits.
 */
#include "platform/win32/WinHttpClient.h"
#include "tests/http/MakeHttpClient.h"

namespace tolvane::platform {

std::unique_ptr<HttpClient> MakeHttpClient(const HttpWaits& waits) {
  return std::make_unique<WinHttpClient>(waits);
}

}  // namespace tolvane::platform
