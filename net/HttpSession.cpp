#include "net/HttpSession.h"

#include <exception>
#include <utility>

#include "net/WebAddress.h"
#include "settings/Base64.h"

namespace tolvane::net {

namespace {

// Hands each block of a body to the sink, with the transfer's events.
class SinkBody final : public platform::HttpBody {
 public:
  SinkBody(DataSink& sink, const TransferEvents& events) : sink_(sink), events_(events) {}
  void Write(const char* data, std::size_t size) override {
    // The first block begins the transfer; when none comes, Begun stays false and Fetch decides
    // whether to report a begin.
    if (!begun_ && events_.onBegin) events_.onBegin();
    begun_ = true;
    sink_.Write(data, size);
    // Counts this request's bytes alone: a transfer resumed at 1000 that has received 500 reports
    // 500.
    received_ += static_cast<std::int64_t>(size);
    if (events_.onProgress) events_.onProgress(received_);
  }
  bool Begun() const { return begun_; }

 private:
  DataSink& sink_;
  const TransferEvents& events_;
  bool begun_ = false;
  std::int64_t received_ = 0;
};

bool Succeeded(int status) { return status >= 200 && status <= 299; }

}  // namespace

HttpSession::HttpSession(HttpClientFactory makeClient, MessagePump pump,
                         std::function<bool()> applicationEnding)
    : makeClient_(std::move(makeClient)),
      pump_(std::move(pump)),
      applicationEnding_(std::move(applicationEnding)) {}

HttpSession::~HttpSession() = default;

void HttpSession::Connect(const std::string& host, const std::string& user,
                          const std::string& password) {
  const std::optional<std::string> origin = OriginOf(host);
  if (!origin) throw ServerError("not an http or https address");
  base_ = host;
  origin_ = *origin;
  folder_ = "/";
  authorization_.clear();
  // Never over plain http, where anyone on the line could read it.
  if (!user.empty() && origin_.rfind("https://", 0) == 0) {
    authorization_ = "Basic " + settings::Base64Encode(user + ":" + password);
  }
  platform::HttpWaits waits;
  waits.pump = pump_;
  waits.giveUp = [this] {
    return aborted_ || closing_ || (applicationEnding_ && applicationEnding_()) ||
           (end_ && std::chrono::steady_clock::now() >= *end_);
  };
  client_ = makeClient_(waits);
  aborted_ = false;
  closing_ = false;
  connected_ = true;
}

void HttpSession::ChangeDir(const std::string& folder) {
  if (!connected_) throw ServerError("not connected");
  if (!folder.empty() && (folder[0] == '/' || folder[0] == '\\')) {
    folder_ = folder;
  } else {
    folder_ += "/" + folder;
  }
}

std::string HttpSession::UrlOf(const std::string& name) const {
  // A name with a leading slash is taken from the base address and ignores the current folder.
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return UrlBelow(base_, name);
  return UrlBelow(base_, folder_ + "/" + name);
}

platform::HttpResponse HttpSession::Send(const std::string& first, bool headOnly,
                                         platform::HttpBody* body, std::int64_t offset) {
  if (!connected_) throw ServerError("not connected");
  std::string url = first;
  for (int redirects = 0;; ++redirects) {
    platform::HttpRequest request;
    request.url = url;
    request.headOnly = headOnly;
    request.offset = offset;
    request.authorization = authorization_;
    platform::HttpResponse response;
    sending_ = true;
    try {
      response = client_->Send(request, body);
    } catch (const platform::HttpError& e) {
      sending_ = false;
      connected_ = false;
      EndIfClosed();
      throw ServerError(std::string("no answer: ") + e.what());
    } catch (...) {
      // The sink refused the body: the session stays, unless Quit came meanwhile.
      sending_ = false;
      EndIfClosed();
      throw;
    }
    sending_ = false;
    if (EndIfClosed()) throw ServerError("the session was closed");
    lastStatus_ = response.status;
    const bool redirect = response.status >= 300 && response.status <= 399 &&
                          response.status != 304 && !response.location.empty();
    if (!redirect) return response;
    if (redirects == kMaxRedirects) throw ServerError("too many redirects");
    if (OriginOf(response.location) != origin_) {
      throw ServerError("a redirect leaves " + origin_ + ": not followed");
    }
    url = response.location;
  }
}

std::int64_t HttpSession::Size(const std::string& name) {
  const platform::HttpResponse response = Send(UrlOf(name), true, nullptr);
  if (!Succeeded(response.status) || !response.contentLength) return -1;
  return *response.contentLength;
}

void HttpSession::ContinueLogin() {
  if (!connected_) throw ServerError("no probe connected the web session");
}

platform::HttpResponse HttpSession::Fetch(const std::string& source, DataSink& destination,
                                          std::int64_t offset) {
  SinkBody body(destination, events);
  platform::HttpResponse response;
  // The transfer's own end, when it comes before the waits' (a trickle of bytes
  // ends there as a lost connection does).
  const std::optional<std::chrono::steady_clock::time_point> waitsEnd = end_;
  if (transferEnd_ && (!end_ || *transferEnd_ < *end_)) end_ = transferEnd_;
  struct RestoreEnd {
    std::optional<std::chrono::steady_clock::time_point>& end;
    std::optional<std::chrono::steady_clock::time_point> was;
    ~RestoreEnd() { end = was; }
  } restore{end_, waitsEnd};
  try {
    response = Send(UrlOf(source), false, &body, offset);
  } catch (const std::exception& e) {
    if (body.Begun() && events.onEnd) events.onEnd();
    if (aborted_) {
      aborted_ = false;
      throw ServerError("transfer aborted");
    }
    // A sink that refused the data (too long, say) stops this download only.
    throw ServerError(e.what());
  }
  if (body.Begun() || Succeeded(response.status)) {
    // An empty file has no body: its transfer still begins and ends.
    if (!body.Begun() && events.onBegin) events.onBegin();
    if (events.onEnd) events.onEnd();
  }
  return response;
}

void HttpSession::Get(const std::string& source, DataSink& destination) {
  const int status = Fetch(source, destination, 0).status;
  if (!Succeeded(status)) {
    throw ServerError("GET " + source + ": status " + std::to_string(status));
  }
}

bool HttpSession::GetFrom(const std::string& source, DataSink& destination, std::int64_t offset) {
  const platform::HttpResponse response = Fetch(source, destination, offset);
  const int status = response.status;
  if (status == 206 && !response.otherRange) return true;
  // The whole file instead (200), another range than asked (its bytes dropped), or
  // no such range (416): not resumed here.
  if (Succeeded(status) || status == 416) return false;
  throw ServerError("GET " + source + " from byte " + std::to_string(offset) + ": status " +
                    std::to_string(status));
}

void HttpSession::Quit() {
  // Cleared first in both cases, so a new request is refused even while the interrupted one is
  // still returning.
  connected_ = false;
  // Called from a window message that a request's wait pumped (the window closed
  // during a download): the request gives up at its next slice, and its client
  // goes once the request has returned.
  if (sending_) {
    closing_ = true;
    return;
  }
  client_.reset();
}

// Runs on each way out of the client's Send, after sending_ is cleared; the client must not be
// destroyed while its own call is on the stack.
bool HttpSession::EndIfClosed() {
  if (!closing_) return false;
  closing_ = false;
  client_.reset();
  return true;
}

}  // namespace tolvane::net
