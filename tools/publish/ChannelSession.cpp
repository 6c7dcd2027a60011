#include "tools/publish/ChannelSession.h"

namespace tolvane::publish {

ChannelSession::ChannelSession(std::unique_ptr<net::ServerSession> inner, std::string folder)
    : inner_(std::move(inner)), folder_(std::move(folder)) {
  // The transfer events are the caller's: they reach the inner session's.
  inner_->events.onBegin = [this] {
    if (events.onBegin) events.onBegin();
  };
  inner_->events.onProgress = [this](std::int64_t bytes) {
    if (events.onProgress) events.onProgress(bytes);
  };
  inner_->events.onEnd = [this] {
    if (events.onEnd) events.onEnd();
  };
}

void ChannelSession::Connect(const std::string& host, const std::string& user,
                             const std::string& password) {
  inner_->Connect(host, user, password);
}

std::string ChannelSession::Below(const std::string& path) const {
  if (path.empty() || path[0] != '/') return path;
  return folder_ + path;
}

std::unique_ptr<net::ServerSession> ForChannelFolder(std::unique_ptr<net::ServerSession> session,
                                                     const std::string& folder) {
  if (folder.empty() || folder == "/") return session;
  std::string rooted = folder[0] == '/' ? folder : "/" + folder;
  while (rooted.size() > 1 && rooted.back() == '/') rooted.pop_back();
  return std::make_unique<ChannelSession>(std::move(session), rooted);
}

}  // namespace tolvane::publish
