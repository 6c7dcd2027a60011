#include "testkit/FakeFtp.h"

#include <algorithm>

namespace tolvane::testing {

namespace {

std::string Normalise(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(i, slash - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::string result;
  for (const auto& p : parts) result += "/" + p;
  return result.empty() ? "/" : result;
}

}  // namespace

void FakeFtpServer::AddFolder(const std::string& path) {
  std::string p = Normalise(path);
  while (true) {
    folders.insert(p);
    if (p == "/") break;
    p = p.substr(0, p.rfind('/'));
    if (p.empty()) p = "/";
  }
}

void FakeFtpServer::AddFile(const std::string& path, const std::string& content) {
  const std::string p = Normalise(path);
  files[p] = content;
  AddFolder(p.substr(0, p.rfind('/')));
}

std::string FakeServerSession::Resolve(const std::string& path) const {
  if (!path.empty() && path[0] == '/') return Normalise(path);
  return Normalise(cwd_ + "/" + path);
}

void FakeServerSession::NeedConnection() {
  if (!connected_) throw net::ServerError("Not connected.");
}

void FakeServerSession::Connect(const std::string& host, const std::string& user,
                                const std::string& password) {
  server_.commands.push_back("USER " + user);
  connectedHost = host;
  if (!server_.reachable || host != server_.resolvedAddress) {
    throw net::ServerError("Connection refused.");
  }
  if (user != server_.user || password != server_.password) {
    throw net::ServerError("Login incorrect.");
  }
  server_.commands.push_back("TYPE I");
  connected_ = true;
  cwd_ = "/";
}

void FakeServerSession::ContinueLogin() {
  if (!server_.probeLoggedIn) throw net::ServerError("no logged-in connection to continue");
  server_.probeLoggedIn = false;
  server_.commands.push_back("TYPE I");
  connectedHost = server_.resolvedAddress;
  connected_ = true;
  cwd_ = "/";
}

void FakeServerSession::ChangeDir(const std::string& folder) {
  NeedConnection();
  server_.commands.push_back("CWD " + folder);
  const std::string target = Resolve(folder);
  if (folder.empty() || server_.folders.count(target) == 0) {
    throw net::ServerError("550 No such directory.");
  }
  cwd_ = target;
}

std::int64_t FakeServerSession::Size(const std::string& name) {
  NeedConnection();
  server_.commands.push_back("SIZE " + name);
  const std::string path = Resolve(name);
  const auto it = server_.files.find(path);
  if (it == server_.files.end()) return -1;
  if (server_.endless.count(path) != 0) return FakeFtpServer::kEndlessSize;
  return static_cast<std::int64_t>(it->second.size());
}

void FakeServerSession::Get(const std::string& source, net::DataSink& destination) {
  NeedConnection();
  Send(source, destination, 0);
}

bool FakeServerSession::GetFrom(const std::string& source, net::DataSink& destination,
                                std::int64_t offset) {
  NeedConnection();
  server_.commands.push_back("REST " + std::to_string(offset));
  if (server_.refuseRest) return false;
  Send(source, destination, static_cast<std::size_t>(offset));
  return true;
}

void FakeServerSession::Send(const std::string& source, net::DataSink& destination,
                             std::size_t offset) {
  server_.commands.push_back("RETR " + source);
  const std::string path = Resolve(source);
  const auto it = server_.files.find(path);
  if (it == server_.files.end()) throw net::ServerError("550 No such file.");
  const std::string& data = it->second;
  const auto broken = server_.breakAfter.find(path);
  const auto truncated = server_.truncateAfter.find(path);
  std::size_t limit = broken == server_.breakAfter.end() ? data.size() : broken->second;
  if (truncated != server_.truncateAfter.end()) limit = std::min(limit, truncated->second);
  aborted_ = false;
  if (events.onBegin) events.onBegin();
  if (server_.endless.count(path) != 0) {
    SendEndlessly(data.empty() ? std::string("x") : data, destination);
    return;
  }
  const std::size_t from = std::min(offset, data.size());
  std::size_t sent = from;
  limit = std::max(limit, sent);
  bool failed = false;
  try {
    while (true) {
      if (pump_) pump_();
      if (aborted_ || !connected_) {
        failed = true;
        break;
      }
      const std::size_t chunk = std::min<std::size_t>(4096, limit - sent);
      if (chunk == 0) break;
      destination.Write(data.data() + sent, chunk);
      sent += chunk;
      if (events.onProgress) events.onProgress(static_cast<std::int64_t>(sent - from));
    }
  } catch (...) {
    server_.sentBytes.push_back(sent - from);
    if (events.onEnd) events.onEnd();
    throw;
  }
  server_.sentBytes.push_back(sent - from);
  if (events.onEnd) events.onEnd();
  if (server_.dropAfter.count(path) != 0) connected_ = false;
  if (failed) throw net::ServerError("Transfer aborted.");
  if (sent < data.size() && truncated == server_.truncateAfter.end())
    throw net::ServerError("426 Connection closed; transfer aborted.");
}

void FakeServerSession::SendEndlessly(const std::string& data, net::DataSink& destination) {
  // Whole passes of the content, at least 4 KiB at a time.
  std::string chunk;
  while (chunk.size() < 4096) chunk += data;
  std::int64_t sent = 0;
  try {
    while (true) {
      if (pump_) pump_();
      if (aborted_ || !connected_) throw net::ServerError("Transfer aborted.");
      destination.Write(chunk.data(), chunk.size());
      sent += static_cast<std::int64_t>(chunk.size());
      if (events.onProgress) events.onProgress(sent);
    }
  } catch (...) {
    if (events.onEnd) events.onEnd();
    throw;
  }
}

void FakeServerSession::Abort() {
  server_.commands.push_back("ABOR");
  aborted_ = true;
}

void FakeServerSession::Quit() {
  server_.commands.push_back("QUIT");
  connected_ = false;
}

bool FakeServerProbe::Connect(const std::string& hostName, const std::string& user,
                              const std::string& password) {
  host = hostName;
  server_.probeLoggedIn = false;
  server_.commands.push_back("probe USER " + user);
  if (!server_.reachable || user.empty()) return false;
  if (hostName != server_.resolvedAddress && hostName != server_.hostName) return false;
  if (user != server_.user || password != server_.password) return false;
  resolved_ = server_.resolvedAddress;
  server_.probeLoggedIn = true;
  return true;
}

void FakeServerProbe::Quit() {
  if (!server_.probeLoggedIn) return;
  server_.probeLoggedIn = false;
  server_.commands.push_back("probe QUIT");
}

}  // namespace tolvane::testing
