#include "platform/curl/CurlHttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/ContentRange.h"

namespace tolvane::platform {

namespace {

constexpr int kPumpIntervalMs = 50;
constexpr long kReceiveBuffer = 512 * 1024;
constexpr std::size_t kMaxDroppedBody = 64 * 1024;

void InitialiseOnce() {
  // A local static is initialised once even when threads meet here. A failed start is remembered,
  // so later calls throw too.
  static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!done) throw HttpError("the HTTP library cannot start");
}

// Frees the handle on every way out of the scope, exceptions included. Each handle must have just
// one Owned: a copy would free it again.
template <typename Handle, typename Free>
struct Owned {
  Handle handle;
  Free free;
  ~Owned() {
    if (handle != nullptr) free(handle);
  }
};

}  // namespace

// One request's state, as libcurl's callbacks see it.
class CurlHttpClient::Transfer {
 public:
  Transfer(CURL* easy, HttpBody* body, std::int64_t offset)
      : easy_(easy), body_(body), offset_(offset) {}

  static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->Take(data, size * count);
  }

  // Whether the transfer stopped because a body was not wanted (no failure).
  bool Dropped() const { return dropped_; }
  // A 206 for another range than the one asked for.
  bool OtherRange() const { return otherRange_; }
  std::exception_ptr SinkFailure() const { return sinkFailure_; }

 private:
  std::size_t Take(const char* data, std::size_t size) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (offset_ > 0 && status == 206 && !rangeChecked_) {
      rangeChecked_ = true;
      curl_header* header = nullptr;
      std::optional<std::string> range;
      if (curl_easy_header(easy_, "Content-Range", 0, CURLH_HEADER, -1, &header) == CURLHE_OK) {
        range = header->value;
      }
      otherRange_ = !platform::RangeStartsAt(range, offset_);
    }
    if (status < 200 || status > 299 || (offset_ > 0 && (status != 206 || otherRange_))) {
      // Another status's body is of no use. A short one is read to its end, which
      // keeps the answer whole (a redirect's Location is made absolute only then);
      // a long one is cut off.
      droppedBytes_ += size;
      if (droppedBytes_ <= kMaxDroppedBody) return size;
      dropped_ = true;
      return 0;
    }
    if (body_ == nullptr) return size;
    try {
      body_->Write(data, size);
    } catch (...) {
      sinkFailure_ = std::current_exception();
      return 0;
    }
    return size;
  }

  CURL* easy_;
  HttpBody* body_;
  std::int64_t offset_;
  bool rangeChecked_ = false;
  bool otherRange_ = false;
  bool dropped_ = false;
  std::size_t droppedBytes_ = 0;
  std::exception_ptr sinkFailure_;
};

// The multi handle every request goes through: libcurl keeps a finished request's
// connection in it for the next one to the same server.
class CurlHttpClient::Connections {
 public:
  Connections() : multi_(curl_multi_init()) {
    if (multi_ == nullptr) throw HttpError("out of memory");
  }
  ~Connections() { curl_multi_cleanup(multi_); }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  CURLM* handle() const { return multi_; }

 private:
  CURLM* multi_;
};

CurlHttpClient::CurlHttpClient(HttpWaits waits, std::string authorityFile)
    : waits_(std::move(waits)), authorityFile_(std::move(authorityFile)) {
  InitialiseOnce();
  connections_ = std::make_unique<Connections>();
}

CurlHttpClient::~CurlHttpClient() = default;

HttpResponse CurlHttpClient::Send(const HttpRequest& request, HttpBody* body) {
  const Owned<CURL*, void (*)(CURL*)> easy{curl_easy_init(), curl_easy_cleanup};
  if (easy.handle == nullptr) throw HttpError("out of memory");
  CURLM* const multi = connections_->handle();
  Owned<curl_slist*, void (*)(curl_slist*)> headers{nullptr, curl_slist_free_all};
  if (!request.authorization.empty()) {
    const std::string line = "Authorization: " + request.authorization;
    headers.handle = curl_slist_append(headers.handle, line.c_str());
  }

  Transfer transfer(easy.handle, body, request.offset);
  char error[CURL_ERROR_SIZE] = {};
  CURL* e = easy.handle;
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  if (!authorityFile_.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, authorityFile_.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(waits_.connect.count()));
  // Fewer than one byte a second for the idle time: nothing is moving.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(
      e, CURLOPT_LOW_SPEED_TIME,
      static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(waits_.idle).count()));
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  if (headers.handle != nullptr) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.handle);
  if (request.headOnly) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  const std::string range = std::to_string(request.offset) + "-";
  if (request.offset > 0) curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());

  // Taken out of the multi handle however this ends, before the easy handle goes.
  class Added {
   public:
    Added(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
      curl_multi_add_handle(multi_, easy_);
    }
    ~Added() { curl_multi_remove_handle(multi_, easy_); }
    Added(const Added&) = delete;
    Added& operator=(const Added&) = delete;

   private:
    CURLM* multi_;
    CURL* easy_;
  };
  std::optional<Added> added(std::in_place, multi, e);
  CURLcode result = CURLE_OK;
  for (bool done = false; !done;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) break;
    curl_multi_poll(multi, nullptr, 0, kPumpIntervalMs, nullptr);
    if (waits_.pump) waits_.pump();
    if (waits_.giveUp && waits_.giveUp()) throw HttpError("the request was given up");
  }
  added.reset();

  if (transfer.SinkFailure()) std::rethrow_exception(transfer.SinkFailure());
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && transfer.Dropped())) {
    throw HttpError(std::string(curl_easy_strerror(result)) + (error[0] ? ": " : "") + error);
  }
  HttpResponse response;
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  response.otherRange = transfer.OtherRange();
  curl_off_t length = -1;
  if (curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    response.contentLength = static_cast<std::int64_t>(length);
  }
  if (status >= 300 && status <= 399) {
    const char* location = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
      response.location = location;
  }
  return response;
}

}  // namespace tolvane::platform
