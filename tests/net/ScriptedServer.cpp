/*
 * Plays the server's side of an FTP conversation: the constructor opens the listener on port 21,
 * then a second thread accepts one client and runs the script against PeerImpl. Steps that wait on
 * a socket are started asynchronously and driven by Await, which runs the io_context until the
 * handler has set its flag or the step limit is over. A failed step throws; the thread stores the
 * message in the shared State, and Finish joins the thread and reports it. Once the thread runs,
 * the test's thread touches only the commands and the failure text, both under the mutex.
 */
#include "tests/net/ScriptedServer.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

namespace tolvane::net::test {
namespace {

// How long one scripted step waits for the client before the script fails; longer
// than the probe's 15 s limit, which one test waits out.
constexpr std::chrono::seconds kStepLimit{30};

// Ends the script from within a step. The thread catches any std::exception, so scripts may throw
// their own as well.
struct ScriptFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

struct ScriptedServer::State {
  // Declared first because the sockets and acceptors are built on it and must be destroyed before
  // it.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  asio::ip::tcp::socket control{io};
  asio::ip::tcp::acceptor dataAcceptor{io};
  asio::ip::tcp::socket data{io};
  // Keeps what arrived beyond the line just taken. If USER and PASS come together, PASS waits here
  // and the next AwaitLine completes without new bytes.
  asio::streambuf input;
  mutable std::mutex mutex;
  std::vector<std::string> commands;
  std::string failure;
  Script script;
};

namespace {

class PeerImpl : public Peer {
 public:
  explicit PeerImpl(ScriptedServer::State& state) : s_(state) {}

  // Runs the server's io until the started operation has completed.
  void Await(bool& done, const char* what) {
    // The handlers write to locals of the calling step. After a timeout those are gone while the
    // operation is still pending, so io must not be run again once this has thrown.
    auto deadline = std::chrono::steady_clock::now() + kStepLimit;
    while (!done) {
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) throw ScriptFailure(std::string("scripted server: timed out: ") + what);
      // An io_context that has run out of work is stopped, and run_one_for would return at once.
      // Without the restart each later step would spin until its deadline.
      if (s_.io.stopped()) s_.io.restart();
      s_.io.run_one_for(deadline - now);
    }
  }

  void Accept() {
    bool done = false;
    asio::error_code result;
    s_.acceptor.async_accept(s_.control, [&](const asio::error_code& ec) {
      done = true;
      result = ec;
    });
    Await(done, "no client connected");
    if (result) throw ScriptFailure("scripted server: accept failed: " + result.message());
    // Without this, small writes could be held back and joined, and SendBytewise depends on each
    // byte leaving alone.
    s_.control.set_option(asio::ip::tcp::no_delay(true));
  }

  void Write(asio::ip::tcp::socket& socket, const std::string& bytes) {
    bool done = false;
    asio::error_code result;
    // The buffer only refers to bytes; waiting in Await keeps the string alive until the write is
    // done.
    asio::async_write(socket, asio::buffer(bytes), [&](const asio::error_code& ec, std::size_t) {
      done = true;
      result = ec;
    });
    Await(done, "write");
    if (result) throw ScriptFailure("scripted server: write failed: " + result.message());
  }

  void Send(const std::string& bytes) override { Write(s_.control, bytes); }

  void SendBytewise(const std::string& bytes) override {
    for (char c : bytes) {
      Write(s_.control, std::string(1, c));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::string Read() override {
    if (asio::error_code result = AwaitLine("no command came"))
      throw ScriptFailure("scripted server: reading a command failed: " + result.message());
    return TakeLine();
  }

  void ReadUntilClosed() override {
    while (!AwaitLine("the client did not close the connection")) TakeLine();
  }

  // Reads until a whole line is in the input, or the connection ends (the error).
  asio::error_code AwaitLine(const char* what) {
    bool done = false;
    asio::error_code result;
    asio::async_read_until(s_.control, s_.input, '\n',
                           [&](const asio::error_code& ec, std::size_t) {
                             done = true;
                             result = ec;
                           });
    Await(done, what);
    return result;
  }

  // The line AwaitLine read, recorded as a command.
  std::string TakeLine() {
    std::istream in(&s_.input);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::lock_guard<std::mutex> lock(s_.mutex);
    // Recorded before Expect compares it, so an unexpected command shows up in Commands too.
    s_.commands.push_back(line);
    return line;
  }

  std::string Expect(const std::string& verb) override {
    std::string line = Read();
    // A prefix test, so verb may carry arguments: "USER" and "REST 4096" both work.
    if (line.compare(0, verb.size(), verb) != 0) {
      throw ScriptFailure("scripted server: expected " + verb + ", got \"" + line + "\"");
    }
    // Skips verb and one separator: "RETR file.bin" gives "file.bin", and a bare "SYST" gives an
    // empty string.
    return line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
  }

  std::uint16_t Listen() override {
    // Port 0 lets the system choose a free port, which the return value reports.
    asio::ip::tcp::endpoint endpoint(s_.acceptor.local_endpoint().address(), 0);
    s_.dataAcceptor.open(endpoint.protocol());
    s_.dataAcceptor.bind(endpoint);
    s_.dataAcceptor.listen();
    return s_.dataAcceptor.local_endpoint().port();
  }

  void AcceptData() override {
    bool done = false;
    asio::error_code result;
    s_.dataAcceptor.async_accept(s_.data, [&](const asio::error_code& ec) {
      done = true;
      result = ec;
    });
    Await(done, "no data connection came");
    if (result) throw ScriptFailure("scripted server: data accept failed: " + result.message());
    // Frees the acceptor so that a script can call Listen again for its next transfer.
    s_.dataAcceptor.close();
  }

  void SendData(const std::string& bytes) override { Write(s_.data, bytes); }

  void CloseData() override {
    asio::error_code ignored;
    s_.data.shutdown(asio::socket_base::shutdown_both, ignored);
    s_.data.close(ignored);
  }

  void WaitClosed() override {
    // Everything the client still sends is read and dropped until its close.
    for (;;) {
      bool done = false;
      asio::error_code result;
      s_.control.async_read_some(s_.input.prepare(4096),
                                 [&](const asio::error_code& ec, std::size_t size) {
                                   done = true;
                                   result = ec;
                                   s_.input.commit(size);
                                 });
      Await(done, "the client did not close the connection");
      s_.input.consume(s_.input.size());
      // Any error counts as the close, a reset included.
      if (result) return;
    }
  }

  void Close() override {
    asio::error_code ignored;
    s_.control.shutdown(asio::socket_base::shutdown_both, ignored);
    s_.control.close(ignored);
  }

 private:
  ScriptedServer::State& s_;
};

}  // namespace

ScriptedServer::ScriptedServer(const std::string& address, Script script)
    : state_(std::make_shared<State>()) {
  state_->script = std::move(script);
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address), 21);
  state_->acceptor.open(endpoint.protocol());
  // Tests bind the same address and port one after another, so this must be set before bind.
  state_->acceptor.set_option(asio::socket_base::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  thread_ = std::thread([state = state_] {
    PeerImpl peer(*state);
    try {
      peer.Accept();
      state->script(peer);
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->failure = e.what();
    }
    // Reached after success and failure alike, so a client still waiting sees the connection end.
    asio::error_code ignored;
    state->data.close(ignored);
    state->dataAcceptor.close(ignored);
    state->control.close(ignored);
    state->acceptor.close(ignored);
  });
}

ScriptedServer::~ScriptedServer() {
  // Joins without reporting: a test that leaves out Finish misses the script's failure.
  if (thread_.joinable()) thread_.join();
}

void ScriptedServer::Finish() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->failure.empty()) ADD_FAILURE() << state_->failure;
}

std::vector<std::string> ScriptedServer::Commands() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->commands;
}

// Port 50000 becomes "195,80", as 195 * 256 + 80 = 50000. A host already written with commas
// passes unchanged.
std::string PassiveReply(const std::string& host, std::uint16_t port) {
  std::string numbers = host;
  for (char& c : numbers) {
    if (c == '.') c = ',';
  }
  std::ostringstream out;
  out << "227 Entering Passive Mode (" << numbers << ',' << (port / 256) << ',' << (port % 256)
      << ").\r\n";
  return out.str();
}

std::string ScriptedAddress() {
  if (const char* address = std::getenv("TOLVANE_NET_SCRIPTED")) return address;
#ifdef _WIN32
  return "127.0.11.100";
#else
  return "127.0.10.100";
#endif
}

}  // namespace tolvane::net::test
