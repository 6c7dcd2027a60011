#include "platform/win32/WinHttpClient.h"

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdint>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "platform/ContentRange.h"

#include "platform/win32/SystemFunction.h"

#ifndef WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
#define WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY 4
#endif

namespace tolvane::platform {

namespace {

using WaitClock = std::chrono::steady_clock;

constexpr DWORD kSliceMs = 50;
constexpr DWORD kReadBlock = 1024 * 1024;
// The longest answer body not wanted (an error page, a HEAD's) that is still read to
// its end so that its connection serves the next request, and the reads it takes.
constexpr std::int64_t kDrainLimit = 64 * 1024;
constexpr DWORD kDrainBlock = 16 * 1024;

struct WinHttp {
  SystemFunctions dll{L"winhttp.dll"};
  decltype(&WinHttpOpen) open = TOLVANE_FIND_FUNCTION(dll, WinHttpOpen);
  decltype(&WinHttpCloseHandle) closeHandle = TOLVANE_FIND_FUNCTION(dll, WinHttpCloseHandle);
  decltype(&WinHttpConnect) connect = TOLVANE_FIND_FUNCTION(dll, WinHttpConnect);
  decltype(&WinHttpOpenRequest) openRequest = TOLVANE_FIND_FUNCTION(dll, WinHttpOpenRequest);
  decltype(&WinHttpSetOption) setOption = TOLVANE_FIND_FUNCTION(dll, WinHttpSetOption);
  decltype(&WinHttpSetTimeouts) setTimeouts = TOLVANE_FIND_FUNCTION(dll, WinHttpSetTimeouts);
  decltype(&WinHttpSetStatusCallback) setStatusCallback =
      TOLVANE_FIND_FUNCTION(dll, WinHttpSetStatusCallback);
  decltype(&WinHttpSendRequest) sendRequest = TOLVANE_FIND_FUNCTION(dll, WinHttpSendRequest);
  decltype(&WinHttpReceiveResponse) receiveResponse =
      TOLVANE_FIND_FUNCTION(dll, WinHttpReceiveResponse);
  decltype(&WinHttpQueryHeaders) queryHeaders = TOLVANE_FIND_FUNCTION(dll, WinHttpQueryHeaders);
  decltype(&WinHttpReadData) readData = TOLVANE_FIND_FUNCTION(dll, WinHttpReadData);
  decltype(&WinHttpCrackUrl) crackUrl = TOLVANE_FIND_FUNCTION(dll, WinHttpCrackUrl);
  decltype(&WinHttpGetIEProxyConfigForCurrentUser) ieProxyConfig =
      TOLVANE_FIND_FUNCTION(dll, WinHttpGetIEProxyConfigForCurrentUser);
  decltype(&WinHttpGetProxyForUrl) proxyForUrl = TOLVANE_FIND_FUNCTION(dll, WinHttpGetProxyForUrl);
};

const WinHttp& Api() {
  static const WinHttp api;
  if (!api.dll.Complete()) throw HttpError("WinHTTP is not available on this system");
  return api;
}

std::wstring Wide(const std::string& text) {
  std::wstring wide;
  for (const char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide;
}

std::string Narrow(const wchar_t* text, std::size_t length) {
  std::string narrow;
  for (std::size_t i = 0; i < length; ++i) {
    narrow += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  }
  return narrow;
}

std::string Describe(DWORD error, DWORD certificateFlags) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      return "no answer in time";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the server's name does not resolve";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "the server cannot be reached";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection broke";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's answer is not HTTP";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      // Wine gives this too when a proxy refuses the tunnel (CONNECT answered 403).
      return "the secure connection failed (its certificate or its TLS set-up was refused, or "
             "a proxy refused the tunnel)";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "the certificate names another host";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "the certificate has expired";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "the certificate is not trusted";
    case ERROR_WINHTTP_SECURE_FAILURE: {
      std::string text = "the certificate does not verify";
      if (certificateFlags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) text += ": not trusted";
      if (certificateFlags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID)
        text += ": it names another host";
      if (certificateFlags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID)
        text += ": expired or not yet valid";
      if (certificateFlags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) text += ": revoked";
      return text;
    }
    case ERROR_WINHTTP_AUTODETECTION_FAILED:
      return "the proxy could not be detected";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "not an http or https address";
    case ERROR_WINHTTP_INVALID_URL:
      return "not a valid address";
    default:
      return "WinHTTP error " + std::to_string(error);
  }
}

// What WinHTTP's callback thread hands to this one: one operation is under way at
// a time. It is shared by the request handle, which lets go of it when the handle
// is closing (no callback comes after that), and by the waiting side.
class Pending {
 public:
  Pending() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  static void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, void* info,
                                DWORD length) {
    auto* self = reinterpret_cast<Pending*>(context);
    if (self == nullptr) return;
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        self->Release();
        return;
      case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
        if (info != nullptr) self->certificateFlags_ = *static_cast<DWORD*>(info);
        return;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        self->error_ = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        self->bytes_ = length;
        break;
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        break;
      default:
        return;
    }
    self->completed_ = status;
    SetEvent(self->event_);
  }

  bool Ready() const { return event_ != nullptr; }
  HANDLE Event() const { return event_; }
  DWORD Completed() const { return completed_; }
  DWORD Error() const { return error_; }
  DWORD CertificateFlags() const { return certificateFlags_; }
  DWORD Bytes() const { return bytes_; }
  void Reset() { completed_ = 0; }

  // Read buffer 0 or 1. WinHTTP may still fill one after the waiting side has gone
  // (a read under way when a write failed or the wait was given up), so they live
  // as long as the request handle does.
  char* Block(int which, std::size_t size) {
    if (blocks_[which].size() < size) blocks_[which].resize(size);
    return blocks_[which].data();
  }

  // Each side lets go once; the last one frees it.
  void Release() {
    if (InterlockedDecrement(&references_) == 0) delete this;
  }

 private:
  ~Pending() {
    if (event_ != nullptr) CloseHandle(event_);
  }

  HANDLE event_;
  LONG references_ = 2;
  DWORD completed_ = 0;
  DWORD error_ = 0;
  DWORD certificateFlags_ = 0;
  DWORD bytes_ = 0;
  std::vector<char> blocks_[2];
};

struct HandleCloser {
  HINTERNET handle = nullptr;
  ~HandleCloser() {
    if (handle != nullptr) Api().closeHandle(handle);
  }
};

// An absolute address for a Location that may be relative to the request's.
std::string Absolute(const std::string& location, const std::string& base) {
  if (location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0) return location;
  const std::size_t scheme = base.find("://");
  const std::size_t pathStart = base.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  const std::string origin = base.substr(0, pathStart);
  if (!location.empty() && location[0] == '/') return origin + location;
  const std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
  return origin + path.substr(0, path.find_last_of('/') + 1) + location;
}

// Whether the system applies its own proxy settings to a session opened with
// WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY: Windows 8.1 (6.3) and later. The version
// comes from RtlGetVersion, since GetVersionEx and VerifyVersionInfo report 6.2
// to a program without a compatibility manifest.
bool SystemAppliesItsProxy() {
  using GetVersion = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
  const auto getVersion = SystemFunction<GetVersion>(L"ntdll.dll", "RtlGetVersion");
  RTL_OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // Unknown: try the automatic proxy; opening the session tells.
  if (getVersion == nullptr || getVersion(&version) != 0) return true;
  return version.dwMajorVersion > 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion >= 3);
}

}  // namespace

// The WinHTTP session: its proxy set-up and its pool of kept-alive connections,
// for requests to one origin.
class WinHttpClient::Session {
 public:
  // `url` is the session's first request.
  Session(const HttpWaits& waits, const std::wstring& url, std::wstring origin)
      : origin_(std::move(origin)) {
    if (SystemAppliesItsProxy()) Open(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, nullptr, nullptr);
    // Before Windows 8.1, or where the system refuses the automatic proxy.
    if (handle_ == nullptr) OpenWithUserProxy(url, waits.connect);
    if (handle_ == nullptr) throw HttpError(Describe(openError_, 0));
    const int connect = static_cast<int>(waits.connect.count());
    const int idle = static_cast<int>(waits.idle.count());
    Api().setTimeouts(handle_, connect, connect, idle, idle);
  }
  ~Session() { Api().closeHandle(handle_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  HINTERNET handle() const { return handle_; }
  const std::wstring& origin() const { return origin_; }
  // The proxy the session goes through when the user's settings name one; empty
  // when it goes direct or the system chooses.
  const std::string& proxyName() const { return proxyName_; }

 private:
  void Open(DWORD access, const wchar_t* proxy, const wchar_t* bypass) {
    handle_ = Api().open(L"Tolvane", access, proxy != nullptr ? proxy : WINHTTP_NO_PROXY_NAME,
                         bypass != nullptr ? bypass : WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (handle_ == nullptr) {
      openError_ = GetLastError();
      return;
    }
    // TLS 1.2 or later wherever the system has it (Windows 7's defaults still
    // allow SSL 3 and TLS 1.0); a system that knows no TLS 1.3 flag takes 1.2 alone,
    // and one without TLS 1.2 keeps what it has, which is all it can speak.
    for (DWORD protocols :
         {DWORD{WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3},
          DWORD{WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2}}) {
      if (Api().setOption(handle_, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        break;
      }
    }
  }

  // The user's Internet settings, as Windows 7 leaves them to each program: the
  // PAC script (found by automatic detection or at its address) when there is
  // one and it answers, else the named proxy with its bypass list, else the
  // machine's default. Decided once, for the session's origin, and named when the
  // session opens: Wine ignores a proxy set on a request (WINHTTP_OPTION_PROXY),
  // and Windows and Wine both honour WinHttpOpen's.
  void OpenWithUserProxy(const std::wstring& url, std::chrono::milliseconds wait) {
    const WinHttp& api = Api();
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
    if (!api.ieProxyConfig(&user)) {
      Open(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr);
      return;
    }
    WINHTTP_PROXY_INFO script{};
    bool scripted = false;
    if (user.fAutoDetect || user.lpszAutoConfigUrl != nullptr) {
      WINHTTP_AUTOPROXY_OPTIONS options{};
      if (user.fAutoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
      }
      if (user.lpszAutoConfigUrl != nullptr) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = user.lpszAutoConfigUrl;
      }
      // The user's Windows login is never handed to whoever serves the script.
      options.fAutoLogonIfChallenged = FALSE;
      // A synchronous session of its own: the lookup blocks, its script's
      // download bounded by the connection wait.
      HandleCloser lookup{api.open(L"Tolvane", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
      if (lookup.handle != nullptr) {
        const int ms = static_cast<int>(wait.count());
        api.setTimeouts(lookup.handle, ms, ms, ms, ms);
        scripted = api.proxyForUrl(lookup.handle, url.c_str(), &options, &script) != FALSE;
      }
    }
    const wchar_t* proxy = nullptr;
    if (scripted) {
      // The script's answer: a proxy, or "DIRECT".
      if (script.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && script.lpszProxy != nullptr) {
        proxy = script.lpszProxy;
        Open(WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy, script.lpszProxyBypass);
      } else {
        Open(WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr);
      }
    } else if (user.lpszProxy != nullptr) {
      proxy = user.lpszProxy;
      Open(WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy, user.lpszProxyBypass);
    } else {
      Open(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr);
    }
    if (proxy != nullptr) proxyName_ = Narrow(proxy, wcslen(proxy));
    for (wchar_t* text : {user.lpszAutoConfigUrl, user.lpszProxy, user.lpszProxyBypass,
                          script.lpszProxy, script.lpszProxyBypass}) {
      if (text != nullptr) GlobalFree(text);
    }
  }

  std::wstring origin_;
  HINTERNET handle_ = nullptr;
  DWORD openError_ = 0;
  std::string proxyName_;
};

WinHttpClient::WinHttpClient(HttpWaits waits) : waits_(std::move(waits)) {}

WinHttpClient::~WinHttpClient() = default;

HttpResponse WinHttpClient::Send(const HttpRequest& request, HttpBody* body) {
  try {
    return Exchange(request, body);
  } catch (const HttpError& e) {
    // A proxy that cannot be reached or refuses the tunnel shows as the server's
    // failure: the log names the proxy.
    if (!session_ || session_->proxyName().empty()) throw;
    throw HttpError(std::string(e.what()) + " (through the proxy " + session_->proxyName() + ")");
  }
}

HttpResponse WinHttpClient::Exchange(const HttpRequest& request, HttpBody* body) {
  const WinHttp& api = Api();

  const std::wstring url = Wide(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!api.crackUrl(url.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    throw HttpError("not an http or https address");
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";
  const std::wstring origin =
      std::to_wstring(parts.nScheme) + L"://" + host + L":" + std::to_wstring(parts.nPort);
  if (!session_ || session_->origin() != origin) {
    session_.reset();
    session_ = std::make_unique<Session>(waits_, url, origin);
  }

  HandleCloser connection{api.connect(session_->handle(), host.c_str(), parts.nPort, 0)};
  if (connection.handle == nullptr) throw HttpError(Describe(GetLastError(), 0));
  HandleCloser handle{
      api.openRequest(connection.handle, request.headOnly ? L"HEAD" : L"GET", path.c_str(), nullptr,
                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                      parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)};
  if (handle.handle == nullptr) throw HttpError(Describe(GetLastError(), 0));

  auto* pending = new Pending();
  if (!pending->Ready()) {
    pending->Release();
    pending->Release();
    throw HttpError("no event for the request");
  }
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(pending);
  api.setOption(handle.handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  const WINHTTP_STATUS_CALLBACK previous =
      api.setStatusCallback(handle.handle, &Pending::OnStatus,
                            WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                            0);
  if (previous == WINHTTP_INVALID_STATUS_CALLBACK) {
    pending->Release();
    pending->Release();
    throw HttpError(Describe(GetLastError(), 0));
  }
  // From here the request handle holds one reference; this side holds the other.
  struct Holder {
    Pending* pending;
    ~Holder() { pending->Release(); }
  } holder{pending};

  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  api.setOption(handle.handle, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);

  std::wstring headers;
  if (request.offset > 0)
    headers += L"Range: bytes=" + Wide(std::to_string(request.offset)) + L"-\r\n";
  if (!request.authorization.empty())
    headers += L"Authorization: " + Wide(request.authorization) + L"\r\n";

  WaitClock::time_point lastPump = WaitClock::now();
  // Waits for the operation under way; its bound is `limit` without a completion.
  auto await = [&](DWORD expected, std::chrono::milliseconds limit) {
    const WaitClock::time_point deadline = WaitClock::now() + limit;
    for (;;) {
      const DWORD result = WaitForSingleObject(pending->Event(), kSliceMs);
      const WaitClock::time_point now = WaitClock::now();
      if (result != WAIT_OBJECT_0 || now - lastPump >= std::chrono::milliseconds(kSliceMs)) {
        if (waits_.pump) waits_.pump();
        lastPump = now;
        if (waits_.giveUp && waits_.giveUp()) throw HttpError("the request was given up");
      }
      if (result == WAIT_OBJECT_0) {
        const DWORD completed = pending->Completed();
        pending->Reset();
        if (completed == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
          throw HttpError(Describe(pending->Error(), pending->CertificateFlags()));
        }
        if (completed == expected) return pending->Bytes();
      } else if (now >= deadline) {
        throw HttpError("no answer for " + std::to_string(limit.count() / 1000) + " s");
      }
    }
  };

  if (!api.sendRequest(
          handle.handle, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
          static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, context)) {
    throw HttpError(Describe(GetLastError(), 0));
  }
  await(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, waits_.connect + waits_.idle);
  if (!api.receiveResponse(handle.handle, nullptr)) throw HttpError(Describe(GetLastError(), 0));
  await(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, waits_.idle);

  HttpResponse response;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!api.queryHeaders(handle.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    throw HttpError("the answer has no status");
  }
  response.status = static_cast<int>(status);
  auto header = [&](DWORD which) -> std::optional<std::string> {
    wchar_t text[2048];
    DWORD bytes = sizeof text;
    if (!api.queryHeaders(handle.handle, which, WINHTTP_HEADER_NAME_BY_INDEX, text, &bytes,
                          WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    return Narrow(text, bytes / sizeof(wchar_t));
  };
  if (const auto length = header(WINHTTP_QUERY_CONTENT_LENGTH)) {
    std::int64_t value = 0;
    bool digits = !length->empty() && length->size() <= 18;
    for (const char c : *length) {
      digits = digits && c >= '0' && c <= '9';
      value = value * 10 + (c - '0');
    }
    if (digits) response.contentLength = value;
  }
  if (status >= 300 && status <= 399) {
    if (const auto location = header(WINHTTP_QUERY_LOCATION)) {
      response.location = Absolute(*location, request.url);
    }
  }
  // Not another range than asked: a 206 starting at the offset, by its Content-Range.
  response.otherRange = request.offset > 0 && status == 206 &&
                        !RangeStartsAt(header(WINHTTP_QUERY_CONTENT_RANGE), request.offset);
  const bool wanted = !request.headOnly && status >= 200 && status <= 299 &&
                      (request.offset == 0 || (status == 206 && !response.otherRange));
  std::int64_t received = 0;
  auto startRead = [&](char* into, DWORD length) {
    if (!api.readData(handle.handle, into, length, nullptr)) {
      throw HttpError(Describe(GetLastError(), 0));
    }
  };
  if (!wanted) {
    // Only a connection whose answer was read to its end goes back to WinHTTP's pool
    // for the next request (Wine's closes any other, even after a HEAD), and each new
    // one costs a TCP and a TLS handshake. So a HEAD's empty body, an error page or a
    // redirect's note is read and dropped, unless it is long (a whole file in place
    // of a range).
    if (request.headOnly || response.contentLength.value_or(kDrainLimit + 1) <= kDrainLimit) {
      try {
        char* const block = pending->Block(0, kDrainBlock);
        DWORD got = 0;
        do {
          startRead(block, kDrainBlock);
          got = await(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, waits_.idle);
          received += got;
        } while (got > 0 && received <= kDrainLimit);
      } catch (const HttpError&) {
        // The answer is already known; the connection is simply not kept.
      }
    }
    return response;
  }
  // The next block is read while this one is written: the body's writes to the
  // disk would otherwise stop the transfer each time.
  char* const blocks[2] = {pending->Block(0, kReadBlock), pending->Block(1, kReadBlock)};
  int current = 0;
  startRead(blocks[current], kReadBlock);
  for (;;) {
    const DWORD got = await(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, waits_.idle);
    if (got == 0) break;
    received += got;
    startRead(blocks[1 - current], kReadBlock);
    if (body != nullptr) body->Write(blocks[current], got);
    current = 1 - current;
  }
  if (response.contentLength && received != *response.contentLength) {
    throw HttpError("the body ended after " + std::to_string(received) + " of " +
                    std::to_string(*response.contentLength) + " bytes");
  }
  return response;
}

}  // namespace tolvane::platform
