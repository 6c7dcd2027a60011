// Prints figures for the blocking FTP client on loopback: download speed against
// curl and lftp, and the command round trip against bare sockets. Run it through
// run-bench, which starts the server.
//
//   net_bench ADDRESS FILE ECHO_ADDRESS
//   ADDRESS: an anonymous FTP server (port 21) serving FILE; ECHO_ADDRESS: a free
//   loopback address for the echo server the bench runs itself.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include "net/BlockingFtpClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using tolvane::net::BlockingFtpClient;

// Shared by the client's downloads and the external commands, so each figure is the best of the
// same number of attempts; main also divides the accumulated pump count by it.
constexpr int kRuns = 3;
constexpr int kRoundTrips = 1000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class CountingSink : public tolvane::net::DataSink {
 public:
  // Only the length is added up and the data is dropped, so no disk write enters the download
  // time.
  void Write(const char*, std::size_t size) override { bytes += static_cast<std::int64_t>(size); }
  std::int64_t bytes = 0;
};

// Best of kRuns, in seconds; the command's exit status must be 0.
double TimeCommand(const std::string& command) {
  // A start value far above a plausible run, so the first measured time replaces it.
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    // The clock covers the shell and the program's start-up as well as the transfer.
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", command.c_str());
      // A negative time makes main's "> 0" tests leave out this program's row and, for curl, the
      // ratio too.
      return -1;
    }
    best = std::min(best, Seconds(Clock::now() - start));
  }
  return best;
}

// Best of kRuns: the whole session (connect, login, Get, quit), like a curl run,
// and the Get alone.
void TimeOurGet(const std::string& address, const std::string& file, std::int64_t& size, int& pumps,
                double& session, double& getOnly) {
  session = getOnly = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    // The count runs on over all the runs; it is not reset here, and main turns it into a figure
    // per run.
    BlockingFtpClient client([&pumps] { ++pumps; });
    client.Connect(address, "anonymous", "bench@");
    // A new sink for each run keeps size at one download's bytes rather than the sum of three.
    CountingSink sink;
    auto getStart = Clock::now();
    client.Get(file, sink);
    // The two minimums are kept separately, so the best Get and the best session may come from
    // different runs.
    getOnly = std::min(getOnly, Seconds(Clock::now() - getStart));
    client.Quit();
    session = std::min(session, Seconds(Clock::now() - start));
    size = sink.bytes;
  }
}

// The same SIZE exchange with plain blocking socket calls: the floor for a
// command round trip against this server.
double BareSizeRoundTrip(const std::string& address, const std::string& file) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address(address), 21});
  socket.set_option(asio::ip::tcp::no_delay(true));
  asio::streambuf input;
  // Reads lines up to the last one of a reply: "230-Welcome" has a hyphen after the code and the
  // loop goes on, "230 Done" has a space and ends it. The length test comes first so that line[3]
  // exists.
  auto reply = [&] {
    std::string line;
    do {
      // read_until may buffer more than one line; n counts up to and including the newline, and
      // consuming just that much leaves the rest for the next pass.
      std::size_t n = asio::read_until(socket, input, '\n');
      line.assign(asio::buffers_begin(input.data()),
                  asio::buffers_begin(input.data()) + static_cast<std::ptrdiff_t>(n));
      input.consume(n);
    } while (line.size() < 4 || line[3] != ' ');
    return line;
  };
  auto command = [&](const std::string& text) {
    asio::write(socket, asio::buffer(text + "\r\n"));
    return reply();
  };
  // The server greets first. Left unread, the greeting would be taken for the answer to USER and
  // every later reply would be one behind.
  reply();
  command("USER anonymous");
  command("PASS bench@");
  command("TYPE I");
  std::string line = "SIZE " + file;
  auto start = Clock::now();
  // Each command waits for its reply before the next goes out, so the total divides into single
  // round trips.
  for (int i = 0; i < kRoundTrips; ++i) command(line);
  double seconds = Seconds(Clock::now() - start);
  command("QUIT");
  return seconds / kRoundTrips;
}

double OurSizeRoundTrip(const std::string& address, const std::string& file, int& pumps) {
  BlockingFtpClient client([&pumps] { ++pumps; });
  client.Connect(address, "anonymous", "bench@");
  // Started after the login and stopped before Quit, as in BareSizeRoundTrip, so the two means can
  // be subtracted.
  auto start = Clock::now();
  for (int i = 0; i < kRoundTrips; ++i) {
    if (client.Size(file) < 0) std::fprintf(stderr, "SIZE failed\n");
  }
  double seconds = Seconds(Clock::now() - start);
  client.Quit();
  return seconds / kRoundTrips;
}

// A bare TCP echo in a thread of its own: the loopback round trip itself.
double EchoRoundTrip(const std::string& echoAddress) {
  asio::io_context serverIo;
  // The constructor binds and listens before the thread exists, so the connect below cannot come
  // too early, even if accept has not been reached.
  asio::ip::tcp::acceptor acceptor(serverIo, {asio::ip::make_address(echoAddress), 21}, true);
  std::thread server([&] {
    asio::ip::tcp::socket peer(serverIo);
    acceptor.accept(peer);
    peer.set_option(asio::ip::tcp::no_delay(true));
    std::array<char, 256> buffer{};
    asio::error_code ec;
    for (;;) {
      std::size_t n = peer.read_some(asio::buffer(buffer), ec);
      if (ec) break;
      asio::write(peer, asio::buffer(buffer.data(), n), ec);
      if (ec) break;
    }
  });
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address(echoAddress), 21});
  socket.set_option(asio::ip::tcp::no_delay(true));
  // 14 bytes in the form of a SIZE command, so the echo carries a load like the one in the FTP
  // measurements.
  const std::string message = "SIZE big.bin\r\n";
  std::array<char, 256> buffer{};
  auto start = Clock::now();
  for (int i = 0; i < kRoundTrips; ++i) {
    asio::write(socket, asio::buffer(message));
    std::size_t got = 0;
    while (got < message.size()) got += socket.read_some(asio::buffer(buffer));
  }
  double seconds = Seconds(Clock::now() - start);
  // Closing ends the server's read with an error, which breaks its loop; join would otherwise wait
  // forever. The thread uses this function's locals by reference, so it must finish before the
  // return.
  socket.close();
  server.join();
  return seconds / kRoundTrips;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: net_bench ADDRESS FILE ECHO_ADDRESS\n");
    return 2;
  }
  const std::string address = argv[1];
  const std::string file = argv[2];
  const std::string url = "ftp://" + address + "/" + file;

  std::int64_t size = 0;
  int getPumps = 0;
  double ours = 0;
  double oursGet = 0;
  TimeOurGet(address, file, size, getPumps, ours, oursGet);
  double curl = TimeCommand("curl -s -S -o /dev/null " + url);
  double lftp = TimeCommand("lftp -c 'set cmd:at-exit \"\"; open -u anonymous,bench@ ftp://" +
                            address + "; cat " + file + "' >/dev/null");
  const double mb = static_cast<double>(size) / 1e6;
  std::printf(
      "Download of %s, %.0f MB from vsftpd on %s (best of %d; curl and lftp include their "
      "start-up)\n",
      file.c_str(), mb, address.c_str(), kRuns);
  std::printf(
      "  ours  %8.1f MB/s  (%.3f s with connect, login and quit; Get alone %.1f MB/s; %d pump "
      "calls)\n",
      mb / ours, ours, mb / oursGet, getPumps / kRuns);
  if (curl > 0) std::printf("  curl  %8.1f MB/s  (%.3f s)\n", mb / curl, curl);
  if (lftp > 0) std::printf("  lftp  %8.1f MB/s  (%.3f s)\n", mb / lftp, lftp);
  // Both are times for the same file, so the quotient is the ratio of speeds: 0.30 s for curl and
  // 0.20 s for ours print 1.50, and above 1 ours is faster.
  if (curl > 0) std::printf("  ours / curl = %.2f\n", curl / ours);

  int sizePumps = 0;
  double echo = EchoRoundTrip(argv[3]);
  double bare = BareSizeRoundTrip(address, file);
  double ourSize = OurSizeRoundTrip(address, file, sizePumps);
  std::printf("Round trips, mean of %d\n", kRoundTrips);
  std::printf("  bare TCP echo               %7.1f us\n", echo * 1e6);
  std::printf("  SIZE with blocking sockets  %7.1f us\n", bare * 1e6);
  // A plus sign means our client is slower: 25 us against 20 us prints +5.0. The pump count is the
  // total for the whole session, not per command.
  std::printf(
      "  SIZE with our client        %7.1f us  (%+.1f us against blocking sockets, %d pump "
      "calls)\n",
      ourSize * 1e6, (ourSize - bare) * 1e6, sizePumps);
  return 0;
}
