#pragma once
// A session that serves one folder of this machine, for running the client's own
// customer-folder step over a release before it goes up: stage puts a release's
// one customer folder at every place clients look for it, so whichever folder the
// client changes into, it finds these files.

#include <string>

#include "net/Ftp.h"

namespace tolvane::publish {

class LocalFolderSession : public net::FtpSession {
 public:
  explicit LocalFolderSession(std::string folder) : folder_(std::move(folder)) {}

  bool Connected() override { return true; }
  void Connect(const std::string&, const std::string&, const std::string&) override {}
  void ContinueLogin() override {}
  void ChangeDir(const std::string&) override {}
  std::int64_t Size(const std::string& name) override;
  // FtpError, as a server's 550, for a file the folder does not hold.
  void Get(const std::string& source, net::DataSink& destination) override;
  bool GetFrom(const std::string& source, net::DataSink& destination, std::int64_t offset) override;
  void Abort() override {}
  void Quit() override {}
  void EndTransfersAt(std::optional<std::chrono::steady_clock::time_point>) override {}

 private:
  std::string PathOf(const std::string& name) const;

  std::string folder_;
};

}  // namespace tolvane::publish
