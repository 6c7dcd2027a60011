/*
 * Gives the tests a libcurl client that uses the caller's waits.
 */
#include "platform/curl/CurlHttpClient.h"
#include "tests/http/MakeHttpClient.h"

namespace tolvane::platform {

std::unique_ptr<HttpClient> MakeHttpClient(const HttpWaits& waits) {
  return std::make_unique<CurlHttpClient>(waits);
}

}  // namespace tolvane::platform
