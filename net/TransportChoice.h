#pragma once
// Which transport a run talks through: the web server at the settings' UpdateUrl
// first, when there is one, then the FTP server when one is configured, within one
// start's wait. The run sees one probe and one session; after the probe they are
// the chosen transport's.

#include <chrono>
#include <string>

#include "net/ReleaseServer.h"
#include "net/HttpProbe.h"
#include "net/HttpSession.h"
#include "net/ServerChoice.h"

namespace tolvane::net {

// The one wait a start gives the probes together.
inline constexpr std::chrono::milliseconds kProbeBudget{15000};
// The web transport's share when the FTP server waits behind it.
inline constexpr std::chrono::milliseconds kWebProbeShare{10000};

class TransportChoice final : public ServerChoice {
 public:
  // Without a web probe and session, FTP only.
  TransportChoice(ServerProbe& ftpProbe, ServerSession& ftpSession, HttpProbe* webProbe = nullptr,
                  HttpSession* webSession = nullptr);
  TransportChoice(const TransportChoice&) = delete;
  TransportChoice& operator=(const TransportChoice&) = delete;

  // The web server's base address to try first; empty: FTP only. `ftpAfter`: the
  // FTP server is tried when the web server fails.
  void UseWeb(std::string baseUrl, bool ftpAfter = true) {
    webUrl_ = std::move(baseUrl);
    ftpAfterWeb_ = ftpAfter;
  }
  // Whether this build can talk to a web server at all.
  bool HasWeb() const { return webProbe_ != nullptr && webSession_ != nullptr; }
  // Whether the last probe that passed was the web server's.
  bool OnWeb() const { return onWeb_; }
  std::string OfferWebServer(const std::string& url, bool releaseKeys, bool ftpAfterWeb) override;
  std::string WebFailure() const override {
    return webTried_ && !onWeb_ ? webProbe_->Failure() : "";
  }

  ServerProbe& probe() { return probe_; }
  ServerSession& session() { return session_; }

 private:
  // Connect tries the web server (at its own base address; the host given is the
  // FTP server's, empty for none), then the FTP server, sharing kProbeBudget.
  class Probe final : public ServerProbe {
   public:
    explicit Probe(TransportChoice& choice) : choice_(choice) {}
    bool Connect(const std::string& host, const std::string& user,
                 const std::string& password) override;
    std::string ResolvedAddress() const override;
    void Quit() override;

   private:
    TransportChoice& choice_;
  };
  // Everything goes to the chosen transport's session, its transfer events too.
  class Session final : public ServerSession {
   public:
    explicit Session(TransportChoice& choice) : choice_(choice) {}
    bool Connected() override { return Chosen().Connected(); }
    void Connect(const std::string& host, const std::string& user,
                 const std::string& password) override;
    void ContinueLogin() override { Chosen().ContinueLogin(); }
    void ChangeDir(const std::string& folder) override { Chosen().ChangeDir(folder); }
    std::int64_t Size(const std::string& name) override { return Chosen().Size(name); }
    void Get(const std::string& source, DataSink& destination) override;
    bool GetFrom(const std::string& source, DataSink& destination, std::int64_t offset) override;
    void Abort() override { Chosen().Abort(); }
    void Quit() override { Chosen().Quit(); }
    void EndTransfersAt(std::optional<std::chrono::steady_clock::time_point> end) override {
      Chosen().EndTransfersAt(end);
    }

   private:
    ServerSession& Chosen() { return choice_.onWeb_ ? *choice_.webSession_ : choice_.ftpSession_; }
    TransportChoice& choice_;
  };

  ServerProbe& ftpProbe_;
  ServerSession& ftpSession_;
  HttpProbe* webProbe_;
  HttpSession* webSession_;
  std::string webUrl_;
  bool ftpAfterWeb_ = true;
  bool onWeb_ = false;
  bool webTried_ = false;
  Probe probe_{*this};
  Session session_{*this};
};

}  // namespace tolvane::net
