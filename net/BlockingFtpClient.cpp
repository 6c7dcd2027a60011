#include "net/BlockingFtpClient.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "net/FtpControl.h"
#include "net/FtpDataConnection.h"
#include "net/FtpLinkState.h"
#include "net/FtpLogin.h"
#include "net/FtpWait.h"
#include "net/OwedReplies.h"
#include "net/ReplyReader.h"

namespace tolvane::net {
namespace {

// "60 s", or "1500 ms" for a limit that is not whole seconds.
std::string DurationText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace

class BlockingFtpClient::Impl {
 public:
  Impl(BlockingFtpClient& owner, FtpLink link, MessagePump pump, std::uint16_t port,
       SessionLimits limits, EmptyCredentials empty)
      : owner_(owner),
        link_(std::move(link)),
        pump_(std::move(pump)),
        port_(port),
        limits_(limits),
        empty_(empty) {}

  ~Impl() { CloseAll(); }

  bool Connected() {
    if (!Holding() || !control_.IsOpen()) return false;
    // Handlers that completed while nobody waited, then whatever is unread.
    if (io_.stopped()) io_.restart();
    io_.poll();
    control_.Poll();
    return control_.IsOpen() && !control_.Broken();
  }

  // A login of its own starts the link over, whoever held its connection.
  void Connect(const std::string& host, const std::string& user, const std::string& password) {
    Operation op(*this);
    data_.Close();
    s_.Close();
    s_.holder = Holder::kSession;
    try {
      // The lookup and the TCP connect give up together after the connect limit.
      const WaitClock::time_point deadline = WaitClock::now() + limits_.connect;
      auto connecting = [&](const std::function<bool()>& done, const std::string& failing) {
        if (!WaitBefore(done, deadline))
          throw ServerError(failing + ": no answer within " + DurationText(limits_.connect));
      };
      std::string address;
      LogIn(s_, LoginRequest{host, port_, user, password, empty_}, LoginWaits{connecting, waiter_},
            address);
      AfterLogin();
    } catch (...) {
      CloseAll();
      throw;
    }
  }

  void ContinueLogin() {
    Operation op(*this);
    if (s_.holder != Holder::kProbe || !control_.IsOpen() || control_.Broken()) {
      throw ServerError("no logged-in connection to continue");
    }
    s_.holder = Holder::kSession;
    try {
      AfterLogin();
    } catch (...) {
      CloseAll();
      throw;
    }
  }

  void ChangeDir(const std::string& folder) {
    Operation op(*this);
    FtpReply reply = Command("CWD " + folder);
    if (reply.code != 250)
      throw ServerError("cannot change to folder " + folder + ": " + reply.Summary());
  }

  std::int64_t Size(const std::string& name) {
    Operation op(*this);
    return ParseSizeReply(Command("SIZE " + name));
  }

  // From byte `offset` on when it is above 0 (REST before RETR). False when the
  // server refuses REST: nothing is retrieved then.
  bool Get(const std::string& source, DataSink& destination, std::int64_t offset) {
    Operation op(*this);
    FtpReply reply = Command("PASV");
    if (reply.code != 227) throw ServerError("passive mode refused: " + reply.Summary());
    std::uint16_t port = ParsePassivePort(reply);
    // Only the port is used: a server must not be able to point the client at another host.
    asio::error_code ec;
    asio::ip::tcp::endpoint peer = control_.Socket().remote_endpoint(ec);
    if (ec) Lost("connection lost: " + ec.message());
    // The restart marker goes right before RETR; the unused passive port the
    // server opened is given up by the next PASV.
    if (offset > 0 && Command("REST " + std::to_string(offset)).code != 350) return false;
    try {
      OpenData(asio::ip::tcp::endpoint(peer.address(), port));
      Send("RETR " + source);
      reply = ClosingIfBroken([&] { return NextAnswer(control_, owed_, waiter_).reply; });
      if (reply.code != 125 && reply.code != 150) {
        throw ServerError("cannot fetch " + source + ": " + reply.Summary());
      }
      owed_.TransferOpened();
      Transfer(destination);
      return true;
    } catch (...) {
      data_.Close();
      // A transfer given up on (its sink failed, say) is ended with ABOR: some
      // servers never answer a transfer whose data connection was closed early.
      if (owed_.CallerLeft()) {
        try {
          SendAbor();
        } catch (const ServerError&) {
          CloseAll();
        }
      }
      throw;
    }
  }

  void EndTransfersAt(std::optional<WaitClock::time_point> end) { transferEnd_ = end; }

  void Abort() {
    if (!Holding() || !control_.IsOpen()) return;
    data_.Close();
    interrupted_ = true;
    try {
      SendAbor();
    } catch (...) {
      CloseAll();
      throw;
    }
  }

  void Quit() {
    interrupted_ = true;
    if (!Holding()) return;
    if (control_.IsOpen() && !control_.Broken()) {
      try {
        control_.Send("QUIT");
      } catch (const ServerError&) {
        // Closing is all that is left to do either way.
      }
    }
    CloseAll();
  }

 private:
  // One public operation at a time; Abort and Quit may cut in from the pump. An
  // operation that ends early leaves the reply it waited for to be skipped.
  class Operation {
   public:
    explicit Operation(Impl& impl) : impl_(impl) {
      if (impl_.busy_) throw ServerError("the FTP session is busy with another operation");
      impl_.busy_ = true;
      impl_.interrupted_ = false;
    }
    ~Operation() {
      impl_.owed_.CallerLeft();
      impl_.busy_ = false;
    }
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

  using Holder = FtpLink::State::Holder;

  // The link's connection is this session's: the probe's until it is taken over.
  bool Holding() const { return s_.holder == Holder::kSession; }

  // After the login: binary type, and SYST, whose answer is not used.
  void AfterLogin() {
    FtpReply reply = Command("TYPE I");
    if (reply.code != 200) throw ServerError("binary transfer type refused: " + reply.Summary());
    reply = Command("SYST");
    if (reply.code != 200 && reply.code != 215 && reply.code != 500) {
      throw ServerError("unexpected reply to SYST: " + reply.Summary());
    }
  }

  void OpenData(const asio::ip::tcp::endpoint& endpoint) {
    data_.StartConnect(endpoint);
    Wait([&] { return data_.ConnectDone(); });
    if (asio::error_code ec = data_.FinishConnect())
      throw ServerError("cannot open the data connection: " + ec.message());
  }

  // The data until the server closes it, and the final reply, in either order.
  void Transfer(DataSink& destination) {
    TransferScope scope(owner_.events);
    bool dataDone = false;
    bool replyDone = false;
    std::optional<FtpReply> after426;
    std::int64_t total = 0;
    // The data connection may outlast the final reply only so long, and the whole
    // transfer only until its end, however slowly its bytes come.
    WaitClock::time_point dataDeadline = WaitClock::time_point::max();
    const WaitClock::time_point transferEnd = transferEnd_.value_or(WaitClock::time_point::max());
    while (!dataDone || !replyDone) {
      if (!dataDone) data_.StartRead();
      if (!replyDone) control_.StartRead();
      const bool endFirst = transferEnd < dataDeadline;
      Wait(
          [&] {
            return (!dataDone && data_.Ready()) ||
                   (!replyDone && (control_.HasReply() || control_.Broken()));
          },
          endFirst ? transferEnd : dataDeadline,
          endFirst ? "the transfer took longer than its size allows"
                   : "the data connection stayed open after the transfer's final reply");
      if (!dataDone && ReceiveData(destination, total)) {
        dataDone = true;
        data_.Close();
        scope.End();
      }
      if (!replyDone && TakeTransferReplies(after426)) {
        replyDone = true;
        dataDeadline = WaitClock::now() + limits_.idle;
      }
    }
  }

  // The data part: hands what has arrived to the sink. True once all is in.
  bool ReceiveData(DataSink& destination, std::int64_t& total) {
    data_.Take(
        [&](const char* bytes, std::size_t size) {
          total += static_cast<std::int64_t>(size);
          Store(destination, bytes, size);
          if (owner_.events.onProgress) owner_.events.onProgress(total);
        },
        // Reads on without a wait until the pump is due again.
        [&] { return !interrupted_ && WaitClock::now() - s_.lastPump < kPumpInterval; });
    if (data_.Error()) throw ServerError("the data connection failed: " + data_.Error().message());
    return data_.Ended();
  }

  // A sink that fails ends the download like any other failure; the transfer's
  // answer is then skipped when the next command goes out.
  static void Store(DataSink& destination, const char* bytes, std::size_t size) {
    try {
      destination.Write(bytes, size);
    } catch (const ServerError&) {
      throw;
    } catch (const std::exception& e) {
      throw ServerError(std::string("cannot store the download: ") + e.what());
    } catch (...) {
      throw ServerError("cannot store the download");
    }
  }

  // The reply part: true once the final reply accepted the transfer.
  bool TakeTransferReplies(std::optional<FtpReply>& after426) {
    while (std::optional<Answer> answer =
               ClosingIfBroken([&] { return TakeArrived(control_, owed_); })) {
      switch (answer->outcome) {
        case OwedReplies::Outcome::TransferAccepted:
          return true;
        case OwedReplies::Outcome::SendNoop:
          after426 = std::move(answer->reply);
          break;
        case OwedReplies::Outcome::TransferFailed:
          throw ServerError("transfer failed: " + (after426 ? *after426 : answer->reply).Summary());
        case OwedReplies::Outcome::Skipped:
        case OwedReplies::Outcome::ToCaller:
          break;  // nothing but the transfer is awaited now
      }
    }
    if (control_.Broken()) Lost(control_.Failure());
    return false;
  }

  // ABOR goes out without a wait for its answer, which the next command skips.
  void SendAbor() {
    control_.Send("ABOR");
    owed_.AborSent();
  }

  // Sends a command and returns its final reply, after the replies still owed to
  // earlier commands (an ABOR's, or those of an operation cut short).
  FtpReply Command(const std::string& line) {
    ClosingIfBroken([&] { SkipOwedReplies(control_, owed_, waiter_); });
    Send(line);
    return Final();
  }

  // The command goes out in the background of a wait like any other.
  void Send(const std::string& line) {
    if (!Holding() || !control_.IsOpen()) throw ServerError("not connected");
    ClosingIfBroken([&] { control_.Send(line); });
    owed_.CommandSent();
    Wait([&] { return !control_.Sending() || control_.Broken(); });
    if (control_.Broken()) Lost(control_.Failure());
  }

  FtpReply Final() {
    return ClosingIfBroken([&] { return NextFinalReply(control_, owed_, waiter_); });
  }

  // Runs a step on the control connection (a send, or the reading of replies). A
  // step that fails on a connection found broken closes it before the error leaves.
  template <class Step>
  auto ClosingIfBroken(Step step) -> decltype(step()) {
    try {
      return step();
    } catch (const ServerError&) {
      if (control_.IsOpen() && control_.Broken()) CloseAll();
      throw;
    }
  }

  // Waits with the pump until done(). Abort or Quit called from the pump ends
  // the wait at once. A wait that sees no byte move on either connection for the
  // idle limit, or that reaches deadline, ends as a lost connection.
  void Wait(const std::function<bool()>& done,
            WaitClock::time_point deadline = WaitClock::time_point::max(),
            const char* pastDeadline = "") {
    WaitClock::time_point quietSince = WaitClock::now();
    std::uint64_t moved = BytesMoved();
    auto watch = [&] {
      if (std::uint64_t now = BytesMoved(); now != moved) {
        moved = now;
        quietSince = WaitClock::now();
      }
      return done();
    };
    while (!WaitBefore(watch, std::min(deadline, quietSince + limits_.idle))) {
      WaitClock::time_point now = WaitClock::now();
      if (now >= deadline) Lost(pastDeadline);
      if (now >= quietSince + limits_.idle) {
        Lost("the server has been silent for " + DurationText(limits_.idle));
      }
    }
  }

  // Waits with the pump until done() (true) or the deadline (false). Abort or
  // Quit called from the pump ends the wait with ServerError.
  bool WaitBefore(const std::function<bool()>& done, WaitClock::time_point deadline) {
    WaitResult result = PumpUntil(
        io_, pump_, s_.lastPump, [&] { return interrupted_ || done(); }, deadline);
    if (interrupted_) throw ServerError(control_.IsOpen() ? "transfer aborted" : "disconnected");
    return result == WaitResult::Done;
  }

  std::uint64_t BytesMoved() const { return control_.BytesMoved() + data_.BytesReceived(); }

  [[noreturn]] void Lost(const std::string& why) {
    CloseAll();
    throw ServerError(why);
  }

  // Closes the data connection, and the control connection when it is this
  // session's.
  void CloseAll() {
    data_.Close();
    if (Holding()) s_.Close();
  }

  BlockingFtpClient& owner_;
  FtpLink link_;
  FtpLink::State& s_ = link_.state();
  asio::io_context& io_ = s_.io;
  FtpControl& control_ = s_.control;
  OwedReplies& owed_ = s_.owed;
  MessagePump pump_;
  std::uint16_t port_;
  SessionLimits limits_;
  EmptyCredentials empty_;
  FtpDataConnection data_{io_};
  WaitUntil waiter_ = [this](const std::function<bool()>& done) { Wait(done); };
  bool busy_ = false;
  bool interrupted_ = false;
  std::optional<WaitClock::time_point> transferEnd_;
};

BlockingFtpClient::BlockingFtpClient(FtpLink link, MessagePump pump, std::uint16_t port,
                                     SessionLimits limits, EmptyCredentials empty)
    : impl_(std::make_unique<Impl>(*this, std::move(link), std::move(pump), port, limits, empty)) {}

BlockingFtpClient::BlockingFtpClient(MessagePump pump, std::uint16_t port, SessionLimits limits,
                                     EmptyCredentials empty)
    : BlockingFtpClient(FtpLink(), std::move(pump), port, limits, empty) {}

BlockingFtpClient::~BlockingFtpClient() = default;

bool BlockingFtpClient::Connected() { return impl_->Connected(); }

void BlockingFtpClient::Connect(const std::string& host, const std::string& user,
                                const std::string& password) {
  impl_->Connect(host, user, password);
}

void BlockingFtpClient::ContinueLogin() { impl_->ContinueLogin(); }

void BlockingFtpClient::ChangeDir(const std::string& folder) { impl_->ChangeDir(folder); }

std::int64_t BlockingFtpClient::Size(const std::string& name) { return impl_->Size(name); }

void BlockingFtpClient::Get(const std::string& source, DataSink& destination) {
  impl_->Get(source, destination, 0);
}

bool BlockingFtpClient::GetFrom(const std::string& source, DataSink& destination,
                                std::int64_t offset) {
  return impl_->Get(source, destination, offset);
}

void BlockingFtpClient::Abort() { impl_->Abort(); }

void BlockingFtpClient::Quit() { impl_->Quit(); }

void BlockingFtpClient::EndTransfersAt(std::optional<std::chrono::steady_clock::time_point> end) {
  impl_->EndTransfersAt(end);
}

}  // namespace tolvane::net
