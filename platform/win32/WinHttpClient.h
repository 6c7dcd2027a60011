#pragma once
// The HTTP client of the product: WinHTTP from the system, in its asynchronous
// mode, so that this thread waits for each step in 50 ms slices and pumps between
// them. Proxies as Windows applies them: the automatic proxy on Windows 8.1 and
// later (by the system's real version); before that the user's Internet
// settings, with their automatic detection and PAC script, decided for each
// origin. Certificates are checked against the system's store. winhttp.dll is
// loaded on first use.

#include <memory>

#include "platform/HttpClient.h"

namespace tolvane::platform {

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(HttpWaits waits);
  ~WinHttpClient() override;
  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;

  HttpResponse Send(const HttpRequest& request, HttpBody* body) override;

 private:
  class Session;
  HttpResponse Exchange(const HttpRequest& request, HttpBody* body);
  HttpWaits waits_;
  std::unique_ptr<Session> session_;
};

}  // namespace tolvane::platform
