#pragma once
// An FTP channel as its clients see it: the publisher's login sees the channel's
// tree below /CHANNEL/, while the channel's clients log in with an account (or
// reach a server at their FtpIP) whose root is that folder, and ask for
// /Tessaline/... So every absolute folder and file the client's code asks for is
// asked below the channel's folder; relative names stay as they are.

#include <memory>
#include <string>

#include "net/ReleaseServer.h"

namespace tolvane::publish {

class ChannelSession : public net::ServerSession {
 public:
  // `folder`: "/beta" (no trailing slash).
  ChannelSession(std::unique_ptr<net::ServerSession> inner, std::string folder);

  bool Connected() override { return inner_->Connected(); }
  void Connect(const std::string& host, const std::string& user,
               const std::string& password) override;
  void ContinueLogin() override { inner_->ContinueLogin(); }
  void ChangeDir(const std::string& folder) override { inner_->ChangeDir(Below(folder)); }
  std::int64_t Size(const std::string& name) override { return inner_->Size(Below(name)); }
  void Get(const std::string& source, net::DataSink& destination) override {
    inner_->Get(Below(source), destination);
  }
  bool GetFrom(const std::string& source, net::DataSink& destination,
               std::int64_t offset) override {
    return inner_->GetFrom(Below(source), destination, offset);
  }
  void Abort() override { inner_->Abort(); }
  void Quit() override { inner_->Quit(); }
  void EndTransfersAt(std::optional<std::chrono::steady_clock::time_point> end) override {
    inner_->EndTransfersAt(end);
  }

 private:
  std::string Below(const std::string& path) const;

  std::unique_ptr<net::ServerSession> inner_;
  std::string folder_;
};

// `session` as a channel's clients see it: itself for an empty folder.
std::unique_ptr<net::ServerSession> ForChannelFolder(std::unique_ptr<net::ServerSession> session,
                                                     const std::string& folder);

}  // namespace tolvane::publish
