#pragma once
// The platform's HTTP client, for the tests that run against either.

#include <memory>

#include "platform/HttpClient.h"

namespace tolvane::platform {

std::unique_ptr<HttpClient> MakeHttpClient(const HttpWaits& waits);

}  // namespace tolvane::platform
