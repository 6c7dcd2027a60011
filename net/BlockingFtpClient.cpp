#include "net/BlockingFtpClient.h"

#include <array>
#include <optional>
#include <utility>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "net/FtpControl.h"
#include "net/FtpWait.h"

namespace tolvane::net {

class BlockingFtpClient::Impl {
 public:
  static constexpr std::size_t kReceiveChunk = 8192;

  Impl(BlockingFtpClient& owner, MessagePump pump, std::uint16_t port)
      : owner_(owner), pump_(std::move(pump)), port_(port) {}

  ~Impl() { CloseAll(); }

  bool Connected() {
    if (!control_.IsOpen()) return false;
    // Handlers that completed while nobody waited, then whatever is unread.
    if (io_.stopped()) io_.restart();
    io_.poll();
    control_.Poll();
    return control_.IsOpen() && !control_.Broken();
  }

  void Connect(const std::string& host, const std::string& user, const std::string& password) {
    Operation op(*this);
    CloseAll();
    try {
      OpenControl(host);
      owed_ = 1;  // the greeting
      FtpReply reply = Final();
      if (reply.code != 220)
        throw FtpError("the server refused the connection: " + reply.Summary());
      reply = Command("USER " + user);
      if (reply.code == 331) {
        reply = Command("PASS " + password);
        if (reply.code != 230) throw FtpError("login refused: " + reply.Summary());
      } else if (reply.code != 230) {
        throw FtpError("login refused: " + reply.Summary());
      }
      reply = Command("TYPE I");
      if (reply.code != 200) throw FtpError("binary transfer type refused: " + reply.Summary());
      reply = Command("SYST");
      if (reply.code != 200 && reply.code != 215 && reply.code != 500) {
        throw FtpError("unexpected reply to SYST: " + reply.Summary());
      }
    } catch (...) {
      CloseAll();
      throw;
    }
  }

  void ChangeDir(const std::string& folder) {
    Operation op(*this);
    FtpReply reply = Command("CWD " + folder);
    if (reply.code != 250)
      throw FtpError("cannot change to folder " + folder + ": " + reply.Summary());
  }

  std::int64_t Size(const std::string& name) {
    Operation op(*this);
    return ParseSizeReply(Command("SIZE " + name));
  }

  void Get(const std::string& source, DataSink& destination) {
    Operation op(*this);
    FtpReply reply = Command("PASV");
    if (reply.code != 227) throw FtpError("passive mode refused: " + reply.Summary());
    std::uint16_t port = ParsePassivePort(reply);
    // Only the port is used: a server must not be able to point the client at another host.
    asio::error_code ec;
    asio::ip::tcp::endpoint peer = control_.Socket().remote_endpoint(ec);
    if (ec) Lost("connection lost: " + ec.message());
    try {
      OpenData(asio::ip::tcp::endpoint(peer.address(), port));
      Send("RETR " + source);
      reply = NextReply();
      if (reply.code != 125 && reply.code != 150) {
        throw FtpError("cannot fetch " + source + ": " + reply.Summary());
      }
      Transfer(destination);
    } catch (...) {
      CloseData();
      throw;
    }
  }

  void Abort() {
    if (!control_.IsOpen()) return;
    CloseData();
    interrupted_ = true;
    try {
      control_.Send("ABOR");
    } catch (...) {
      CloseAll();
      throw;
    }
    // Whatever the cut-short command still owes comes before the ABOR's answer
    // and is skipped with it.
    owed_ = 0;
    abortAnswerDue_ = true;
  }

  void Quit() {
    interrupted_ = true;
    if (control_.IsOpen() && !control_.Broken()) {
      try {
        control_.Send("QUIT");
      } catch (const FtpError&) {
        // Closing is all that is left to do either way.
      }
    }
    CloseAll();
  }

 private:
  // One public operation at a time; Abort and Quit may cut in from the pump.
  class Operation {
   public:
    explicit Operation(Impl& impl) : impl_(impl) {
      if (impl_.busy_) throw FtpError("the FTP session is busy with another operation");
      impl_.busy_ = true;
      impl_.interrupted_ = false;
      impl_.lastPump_ = WaitClock::now();
    }
    ~Operation() { impl_.busy_ = false; }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

   private:
    Impl& impl_;
  };

  // Ends the current data transfer's events exactly once.
  class TransferScope {
   public:
    explicit TransferScope(TransferEvents& events) : events_(events) {
      if (events_.onBegin) events_.onBegin();
    }
    ~TransferScope() { End(); }
    void End() {
      if (ended_) return;
      ended_ = true;
      if (events_.onEnd) events_.onEnd();
    }
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

   private:
    TransferEvents& events_;
    bool ended_ = false;
  };

  void OpenControl(const std::string& host) {
    // The TCP connect does not pump: it is short on the networks this runs on.
    asio::error_code ec;
    asio::ip::address address = asio::ip::make_address(host, ec);
    if (!ec) {
      control_.Socket().connect(asio::ip::tcp::endpoint(address, port_), ec);
    } else {
      asio::ip::tcp::resolver resolver(io_);
      auto endpoints = resolver.resolve(asio::ip::tcp::v4(), host, std::to_string(port_), ec);
      if (ec) throw FtpError("cannot resolve " + host + ": " + ec.message());
      asio::connect(control_.Socket(), endpoints, ec);
    }
    if (ec) {
      control_.Close();
      throw FtpError("cannot connect to " + host + ": " + ec.message());
    }
    control_.Opened();
  }

  void OpenData(const asio::ip::tcp::endpoint& endpoint) {
    bool done = false;
    asio::error_code result;
    std::uint64_t generation = dataGeneration_;
    data_.async_connect(endpoint, [this, generation, &done, &result](const asio::error_code& ec) {
      if (generation != dataGeneration_) return;
      done = true;
      result = ec;
    });
    Wait([&] { return done; });
    if (result) throw FtpError("cannot open the data connection: " + result.message());
    // Reads of what has already arrived must not block (see Transfer).
    data_.non_blocking(true, result);
    if (result) throw FtpError("cannot set up the data connection: " + result.message());
  }

  void StartDataRead() {
    dataReading_ = true;
    std::uint64_t generation = dataGeneration_;
    data_.async_read_some(asio::buffer(dataBuffer_),
                          [this, generation](const asio::error_code& ec, std::size_t size) {
                            if (generation != dataGeneration_) return;
                            dataReading_ = false;
                            if (ec == asio::error::eof) {
                              dataEnded_ = true;
                            } else if (ec) {
                              dataError_ = ec;
                            } else {
                              dataReceived_ = size;
                            }
                          });
  }

  // The data until the server closes it, and the final reply, in either order.
  void Transfer(DataSink& destination) {
    TransferScope scope(owner_.events);
    std::int64_t total = 0;
    bool dataDone = false;
    bool finalSeen = false;
    // 426 came: accepted only when a 226 follows it. Servers differ (some follow it
    // with 226, others send nothing more), so a NOOP goes out at once: a 226 before
    // the NOOP's answer accepts the transfer, the NOOP's answer first ends it as
    // failed. No wait is left open on a reply that may never come.
    std::optional<FtpReply> aborted;
    while (!dataDone || !finalSeen) {
      if (!dataDone && !dataReading_) StartDataRead();
      if (!finalSeen) control_.StartRead();
      Wait([&] {
        return (!dataDone && (dataReceived_ > 0 || dataEnded_ || dataError_)) ||
               (!finalSeen && (control_.HasReply() || control_.Broken()));
      });
      if (!dataDone) {
        auto deliver = [&](std::size_t size) {
          total += static_cast<std::int64_t>(size);
          destination.Write(dataBuffer_.data(), size);
          if (owner_.events.onProgress) owner_.events.onProgress(total);
        };
        if (dataReceived_ > 0) {
          deliver(std::exchange(dataReceived_, 0));
          // What is already there is read at once, chunk by chunk, without a trip
          // through the wait, until the pump is due again.
          while (!interrupted_ && data_.is_open() && WaitClock::now() - lastPump_ < kPumpInterval) {
            asio::error_code ec;
            std::size_t size = data_.read_some(asio::buffer(dataBuffer_), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) break;
            if (ec == asio::error::eof) {
              dataEnded_ = true;
            } else if (ec) {
              dataError_ = ec;
            }
            if (ec) break;
            deliver(size);
          }
        }
        if (dataError_) throw FtpError("the data connection failed: " + dataError_.message());
        if (dataEnded_) {
          dataDone = true;
          CloseData();
          scope.End();
        }
      }
      while (!finalSeen && control_.HasReply()) {
        FtpReply reply = NextReply();
        if (reply.Preliminary()) continue;
        if (aborted) {
          if (reply.code == 225 || reply.code == 226 || reply.code == 250) {
            ++owed_;  // that answered the transfer; the NOOP's answer is still due
            finalSeen = true;
          } else if (reply.code / 100 == 4 && reply.code != 421) {
            ++owed_;  // one more answer to the failed transfer, not the NOOP's
          } else {
            noopPending_ = false;  // the NOOP's answer came first: no 226 follows
            throw FtpError("transfer failed: " + aborted->Summary());
          }
        } else if (reply.code == 225 || reply.code == 226 || reply.code == 250) {
          finalSeen = true;
        } else if (reply.code == 426) {
          aborted = reply;
          Send("NOOP");
          noopPending_ = true;
        } else {
          throw FtpError("transfer failed: " + reply.Summary());
        }
      }
      if (!finalSeen && !control_.HasReply() && control_.Broken()) Lost(control_.Failure());
    }
  }

  // Sends a command and returns its final reply, after the replies still owed to
  // earlier commands (an ABOR's, or those of an operation cut short).
  FtpReply Command(const std::string& line) {
    SkipOwedReplies();
    Send(line);
    return Final();
  }

  void SkipOwedReplies() {
    while (owed_ > 0) Final();
    if (!abortAnswerDue_) {
      noopPending_ = false;
      return;
    }
    if (noopPending_) {
      // An ABOR cut in while a 426's NOOP was unanswered: the transfer's own
      // answers, then the NOOP's, come before the ABOR's.
      for (;;) {
        FtpReply reply = NextReply();
        if (reply.Preliminary() || reply.code == 225 || reply.code == 226 || reply.code == 250 ||
            (reply.code / 100 == 4 && reply.code != 421)) {
          continue;
        }
        break;
      }
      noopPending_ = false;
    }
    // An aborted transfer is answered by 426 and then 225 or 226; some servers
    // send a stray 1xx first, some only the 226.
    for (;;) {
      FtpReply reply = NextReply();
      if (reply.Preliminary() || reply.code == 426 || reply.code == 451) continue;
      break;
    }
    abortAnswerDue_ = false;
    // A transfer that had just ended gets its own 226 before the ABOR's answer.
    extraAbortAnswer_ = true;
  }

  void Send(const std::string& line) {
    if (!control_.IsOpen()) throw FtpError("not connected");
    try {
      control_.Send(line);
    } catch (const FtpError&) {
      if (control_.Broken()) CloseAll();
      throw;
    }
    ++owed_;
  }

  // The next reply that is not preliminary.
  FtpReply Final() {
    for (;;) {
      FtpReply reply = NextReply();
      if (!reply.Preliminary()) return reply;
    }
  }

  FtpReply NextReply() {
    for (;;) {
      if (control_.HasReply()) {
        FtpReply reply = control_.PopReply();
        if (extraAbortAnswer_) {
          extraAbortAnswer_ = false;
          // No command of ours answers 225 or 226 first: this is the ABOR's.
          if (reply.code == 225 || reply.code == 226) continue;
        }
        if (!reply.Preliminary() && owed_ > 0) --owed_;
        return reply;
      }
      if (!control_.IsOpen()) throw FtpError("not connected");
      if (control_.Broken()) Lost(control_.Failure());
      control_.StartRead();
      Wait([&] { return control_.HasReply() || control_.Broken(); });
    }
  }

  // Waits with the pump; Abort or Quit called from the pump ends the wait.
  void Wait(const std::function<bool()>& done) {
    PumpUntil(io_, pump_, lastPump_, [&] { return interrupted_ || done(); });
    if (interrupted_) throw FtpError(control_.IsOpen() ? "transfer aborted" : "disconnected");
  }

  [[noreturn]] void Lost(const std::string& why) {
    CloseAll();
    throw FtpError(why);
  }

  void CloseData() {
    ++dataGeneration_;
    dataReading_ = false;
    dataReceived_ = 0;
    dataEnded_ = false;
    dataError_ = {};
    asio::error_code ignored;
    data_.close(ignored);
  }

  void CloseAll() {
    CloseData();
    control_.Close();
    owed_ = 0;
    abortAnswerDue_ = false;
    extraAbortAnswer_ = false;
    noopPending_ = false;
  }

  BlockingFtpClient& owner_;
  MessagePump pump_;
  std::uint16_t port_;
  asio::io_context io_{1};
  FtpControl control_{io_};
  asio::ip::tcp::socket data_{io_};
  std::array<char, kReceiveChunk> dataBuffer_{};
  std::uint64_t dataGeneration_ = 0;
  bool dataReading_ = false;
  std::size_t dataReceived_ = 0;
  bool dataEnded_ = false;
  asio::error_code dataError_;
  int owed_ = 0;                   // final replies still due for commands already sent
  bool abortAnswerDue_ = false;    // an ABOR went out; its answer is still to skip
  bool extraAbortAnswer_ = false;  // one more answer to the ABOR may come
  bool noopPending_ = false;       // the NOOP sent after a 426 is not answered yet
  bool busy_ = false;
  bool interrupted_ = false;
  WaitClock::time_point lastPump_{};
};

BlockingFtpClient::BlockingFtpClient(MessagePump pump, std::uint16_t port)
    : impl_(std::make_unique<Impl>(*this, std::move(pump), port)) {}

BlockingFtpClient::~BlockingFtpClient() = default;

bool BlockingFtpClient::Connected() { return impl_->Connected(); }

void BlockingFtpClient::Connect(const std::string& host, const std::string& user,
                                const std::string& password) {
  impl_->Connect(host, user, password);
}

void BlockingFtpClient::ChangeDir(const std::string& folder) { impl_->ChangeDir(folder); }

std::int64_t BlockingFtpClient::Size(const std::string& name) { return impl_->Size(name); }

void BlockingFtpClient::Get(const std::string& source, DataSink& destination) {
  impl_->Get(source, destination);
}

void BlockingFtpClient::Abort() { impl_->Abort(); }

void BlockingFtpClient::Quit() { impl_->Quit(); }

}  // namespace tolvane::net
