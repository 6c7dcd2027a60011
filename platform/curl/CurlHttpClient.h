#pragma once
// The HTTP client of the native build: libcurl, driven through its multi interface
// so that each wait is a bounded poll followed by the pump. libcurl takes the usual
// proxy environment variables (http_proxy, https_proxy, no_proxy) and the system's
// certificate authorities. One client keeps its connections alive from one request
// to the next, as WinHTTP's session does: a run's requests share one TLS handshake.

#include <memory>

#include "platform/HttpClient.h"

namespace tolvane::platform {

class CurlHttpClient final : public HttpClient {
 public:
  // `authorityFile`: certificate authorities (PEM) trusted instead of the system's,
  // for a server certified by a test or company authority; empty: the system's.
  explicit CurlHttpClient(HttpWaits waits, std::string authorityFile = {});
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpResponse Send(const HttpRequest& request, HttpBody* body) override;

 private:
  class Transfer;
  class Connections;
  HttpWaits waits_;
  std::string authorityFile_;
  std::unique_ptr<Connections> connections_;
};

}  // namespace tolvane::platform
