// WineReadLoop.exe: the least a Windows program must do to fetch a file over FTP,
// as the yardstick for Tolvane.exe's downloads under the same Wine. It logs in
// anonymously, fetches one file in passive binary mode, reads the data socket in
// blocks of the given size and writes each block to the file as it comes.
//
//   WineReadLoop.exe HOST SERVER_PATH LOCAL_FILE BLOCK_BYTES [RCVBUF_BYTES]
//
// RCVBUF_BYTES, when given, is the data socket's receive buffer (SO_RCVBUF),
// set before its connect as Tolvane.exe sets its own.
// Prints one line: "bytes=N block=B transfer_s=T fetch_s=F session_s=S", where T
// runs from the RETR to the last block written, F from the PASV to the transfer's
// final reply with the file closed (the span Tolvane.exe's run log gives a
// download) and S from the connect to the QUIT's answer.
// Exit code 0 on a complete transfer (226), 1 otherwise.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/wine/Stopwatch.h"

namespace {

using tolvane::bench::Stopwatch;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "WineReadLoop: %s\n", what.c_str());
  std::exit(1);
}

SOCKET ConnectTo(const sockaddr_in& address, int receiveBuffer = 0) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) Fail("socket failed");
  if (receiveBuffer > 0 &&
      setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                 sizeof receiveBuffer) != 0)
    Fail("SO_RCVBUF refused: " + std::to_string(WSAGetLastError()));
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    Fail("connect failed: " + std::to_string(WSAGetLastError()));
  return s;
}

// The control connection: one command, one final reply.
class Control {
 public:
  explicit Control(SOCKET s) : socket_(s) {}

  void Send(const std::string& command) {
    const std::string line = command + "\r\n";
    if (send(socket_, line.data(), static_cast<int>(line.size()), 0) !=
        static_cast<int>(line.size()))
      Fail("send failed");
  }

  // The next final reply's code and text; preliminary (1xx) replies are
  // returned too, the caller decides.
  int Reply(std::string* text = nullptr) {
    std::string first = Line();
    // A multi-line reply "123-" ends with a line "123 ".
    if (first.size() > 3 && first[3] == '-') {
      const std::string end = first.substr(0, 3) + " ";
      for (std::string next = Line(); next.compare(0, 4, end) != 0; next = Line()) {
      }
    }
    if (text != nullptr) *text = first;
    return std::atoi(first.substr(0, 3).c_str());
  }

  int Command(const std::string& command, std::string* text = nullptr) {
    Send(command);
    return Reply(text);
  }

 private:
  std::string Line() {
    for (;;) {
      const std::size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return line;
      }
      char chunk[1024];
      const int got = recv(socket_, chunk, sizeof chunk, 0);
      if (got <= 0) Fail("control connection closed");
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  SOCKET socket_;
  std::string buffer_;
};

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the port only; the data
// connection goes to the control connection's peer.
unsigned short PassivePort(const std::string& reply) {
  const std::size_t open = reply.find('(');
  if (open == std::string::npos) Fail("no address in " + reply);
  int f[6] = {};
  if (std::sscanf(reply.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &f[0], &f[1], &f[2], &f[3], &f[4],
                  &f[5]) != 6)
    Fail("unreadable passive reply " + reply);
  return static_cast<unsigned short>(f[4] * 256 + f[5]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(
        stderr, "usage: WineReadLoop.exe HOST SERVER_PATH LOCAL_FILE BLOCK_BYTES [RCVBUF_BYTES]\n");
    return 2;
  }
  const char* host = argv[1];
  const std::string serverPath = argv[2];
  const char* localFile = argv[3];
  const long block = std::strtol(argv[4], nullptr, 10);
  if (block <= 0 || block > 64L * 1024 * 1024) Fail("block size out of range");

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) Fail("WSAStartup failed");

  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(21);
  if (inet_pton(AF_INET, host, &server.sin_addr) != 1) Fail("HOST must be a dotted address");

  const Stopwatch session;
  const SOCKET controlSocket = ConnectTo(server);
  Control control(controlSocket);
  if (control.Reply() != 220) Fail("no greeting");
  if (control.Command("USER anonymous") != 331) Fail("USER refused");
  if (control.Command("PASS bench@example.com") != 230) Fail("PASS refused");
  if (control.Command("TYPE I") != 200) Fail("TYPE I refused");
  const Stopwatch fetch;
  std::string passive;
  if (control.Command("PASV", &passive) != 227) Fail("PASV refused");
  sockaddr_in dataAddress = server;
  dataAddress.sin_port = htons(PassivePort(passive));
  const long receiveBuffer = argc == 6 ? std::strtol(argv[5], nullptr, 10) : 0;
  if (receiveBuffer < 0 || receiveBuffer > 64L * 1024 * 1024) Fail("RCVBUF_BYTES out of range");
  const SOCKET data = ConnectTo(dataAddress, static_cast<int>(receiveBuffer));

  const HANDLE file = CreateFileA(localFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot create " + std::string(localFile));

  const Stopwatch transfer;
  const int opened = control.Command("RETR " + serverPath);
  if (opened != 150 && opened != 125) Fail("RETR refused");
  std::vector<char> buffer(static_cast<std::size_t>(block));
  long long total = 0;
  for (;;) {
    const int got = recv(data, buffer.data(), static_cast<int>(block), 0);
    if (got == 0) break;
    if (got < 0) Fail("recv failed: " + std::to_string(WSAGetLastError()));
    DWORD written = 0;
    if (!WriteFile(file, buffer.data(), static_cast<DWORD>(got), &written, nullptr) ||
        written != static_cast<DWORD>(got))
      Fail("write failed");
    total += got;
  }
  const double transferSeconds = transfer.Seconds();
  closesocket(data);
  CloseHandle(file);
  const int finished = control.Reply();
  const double fetchSeconds = fetch.Seconds();
  control.Command("QUIT");
  closesocket(controlSocket);
  const double sessionSeconds = session.Seconds();
  WSACleanup();

  std::printf("bytes=%lld block=%ld transfer_s=%.6f fetch_s=%.6f session_s=%.6f\n", total, block,
              transferSeconds, fetchSeconds, sessionSeconds);
  std::fflush(stdout);
  return finished == 226 ? 0 : 1;
}
