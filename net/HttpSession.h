#pragma once
// The run's session over HTTP(S): the same tree as on the FTP server, read below a
// base address. What the FTP commands become:
//   Connect   keeps the base address and the login; nothing is sent yet
//   ChangeDir moves the current folder (no request: a web server has no folders
//             to enter; a missing one shows as missing files)
//   Size      HEAD: Content-Length of a 2xx answer, else -1
//   Get       GET: a 2xx body streams into the sink; any other status fails as a
//             refused RETR does
// Redirects are followed within the base address's origin, at most kMaxRedirects
// times. The login goes as Basic authorization over https only, never over http.
// A request that gets no answer (no connection, a certificate or proxy failure,
// a wait past its bound) throws ServerError and leaves the session closed, as a
// lost FTP connection does.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/ReleaseServer.h"
#include "platform/HttpClient.h"

namespace tolvane::net {

using HttpClientFactory =
    std::function<std::unique_ptr<platform::HttpClient>(const platform::HttpWaits&)>;

class HttpSession final : public ServerSession {
 public:
  HttpSession(HttpClientFactory makeClient, MessagePump pump,
              std::function<bool()> applicationEnding);
  ~HttpSession() override;

  bool Connected() override { return connected_; }
  // `host` is the base address (https://...); it must be http or https.
  void Connect(const std::string& host, const std::string& user,
               const std::string& password) override;
  // The session goes on where its probe (HttpProbe) connected it; throws ServerError
  // when no probe did.
  void ContinueLogin() override;
  void ChangeDir(const std::string& folder) override;
  std::int64_t Size(const std::string& name) override;
  void Get(const std::string& source, DataSink& destination) override;
  // GET with "Range: bytes=offset-": false, with nothing written, when the server
  // does not answer with that range (206).
  bool GetFrom(const std::string& source, DataSink& destination, std::int64_t offset) override;
  void Abort() override { aborted_ = true; }
  void Quit() override;

  // The status of the last answer (after redirects), 0 before any.
  int LastStatus() const { return lastStatus_; }
  // Every wait gives up at this moment (the probe's limit); nothing: no such end.
  void EndWaitsAt(std::optional<std::chrono::steady_clock::time_point> end) { end_ = end; }
  void EndTransfersAt(std::optional<std::chrono::steady_clock::time_point> end) override {
    transferEnd_ = end;
  }

 private:
  // Sends the request, following redirects within the origin; throws ServerError
  // and closes the session when no answer comes.
  platform::HttpResponse Send(const std::string& url, bool headOnly, platform::HttpBody* body,
                              std::int64_t offset = 0);
  // GET into the sink with the transfer's events; the answer.
  platform::HttpResponse Fetch(const std::string& source, DataSink& destination,
                               std::int64_t offset);
  std::string UrlOf(const std::string& name) const;
  // Ends the client once a request that Quit interrupted has returned; whether
  // Quit had been called.
  bool EndIfClosed();

  HttpClientFactory makeClient_;
  MessagePump pump_;
  std::function<bool()> applicationEnding_;
  std::unique_ptr<platform::HttpClient> client_;
  std::string base_;
  std::string origin_;
  std::string folder_ = "/";
  std::string authorization_;
  bool connected_ = false;
  bool aborted_ = false;
  // A request is under way; Quit was called during one.
  bool sending_ = false;
  bool closing_ = false;
  int lastStatus_ = 0;
  std::optional<std::chrono::steady_clock::time_point> end_;
  // When a GET still under way is given up (EndTransfersAt).
  std::optional<std::chrono::steady_clock::time_point> transferEnd_;
};

}  // namespace tolvane::net
