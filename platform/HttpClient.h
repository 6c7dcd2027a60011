#pragma once
// HTTP and HTTPS requests for the web transport: one request at a time, on the
// caller's thread. Every wait is bounded and hands control to a pump at least
// every 50 ms. The system's proxy settings and certificate store apply; a
// certificate that does not verify ends the request, there is no switch for it.
// Redirects are not followed here: a 3xx comes back with its Location, for the
// caller's rules on where a release may come from.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace tolvane::platform {

// No answer: no connection, a name that does not resolve, a proxy or certificate
// failure, a wait past its bound, a body cut short or refused by its sink. An
// HTTP status, even 404 or 500, is an answer and no HttpError.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HttpRequest {
  std::string url;        // http:// or https:// only
  bool headOnly = false;  // HEAD instead of GET
  // Above 0: "Range: bytes=offset-", and only a 206 whose Content-Range starts at
  // the offset counts as the body; a server that answers 200 with the whole file,
  // or another range, has its body dropped.
  std::int64_t offset = 0;
  // The whole Authorization header's value, or empty. Sent as given; never
  // shown in an error.
  std::string authorization;
};

struct HttpResponse {
  int status = 0;
  std::optional<std::int64_t> contentLength;  // absent when the server names none
  std::string location;                       // a 3xx's Location, made absolute
  // A 206 whose Content-Range does not start at the offset asked for (or names
  // none): its body was dropped, as another status's is.
  bool otherRange = false;
};

// Where a 2xx GET's body goes. Write may throw: the request then ends with that
// exception (an oversized body, for one).
class HttpBody {
 public:
  virtual ~HttpBody() = default;
  virtual void Write(const char* data, std::size_t size) = 0;
};

struct HttpWaits {
  std::function<void()> pump;                // runs at least every 50 ms while waiting
  std::function<bool()> giveUp;              // asked after each pump: stop now (HttpError)
  std::chrono::milliseconds connect{15000};  // connection, proxy and TLS set-up
  std::chrono::milliseconds idle{60000};     // no byte moving for this long
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and reads the answer. The body of a 2xx GET goes to `body`
  // (which may be null to drop it); other bodies are dropped. Throws HttpError.
  virtual HttpResponse Send(const HttpRequest& request, HttpBody* body) = 0;
};

}  // namespace tolvane::platform
