// The platform's HTTP client against nginx on loopback (the fixture script), and
// a listener that never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/HttpClient.h"
#include "tests/http/MakeHttpClient.h"

namespace tolvane::platform {
namespace {

// The server's address, which the environment can replace; the default lies in the loopback range.
std::string Server() {
  const char* address = std::getenv("TOLVANE_HTTP_SERVER");
  return address != nullptr ? address : "127.0.80.1";
}

std::string Url(const std::string& path, int port = 8080) {
  return "http://" + Server() + ":" + std::to_string(port) + path;
}

// The server's host name, which its certificates name.
std::string Name() {
  const char* name = std::getenv("TOLVANE_HTTP_NAME");
  return name != nullptr ? name : "web-native.tolvane.test";
}

// Takes the host as a parameter so that a test can also address the server by a name its
// certificate does not carry.
std::string SecureUrl(const std::string& host, int port, const std::string& path) {
  return "https://" + host + ":" + std::to_string(port) + path;
}

// nginx's access log, one line a request ending "conn=N ..." (tests/httpservers/
// http-server); under Wine through the drive that maps the host's root.
std::vector<std::string> AccessLog() {
  const char* path = std::getenv("TOLVANE_HTTP_ACCESS_LOG");
  // Without the variable the log counts as empty, which makes the connection test skip itself.
  if (path == nullptr) return {};
#ifdef _WIN32
  std::ifstream in(std::string("Z:") + path);
#else
  std::ifstream in(path);
#endif
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Cuts the value out of the line: " conn=" is six characters long, so it starts at at + 6 and runs
// to the next space, or to the end of the line if there is none. "... conn=12 x" gives "12", and a
// line without the field gives an empty string.
std::string ConnectionOf(const std::string& line) {
  const std::size_t at = line.find(" conn=");
  return at == std::string::npos ? "" : line.substr(at + 6, line.find(' ', at + 6) - at - 6);
}

class StringBody : public HttpBody {
 public:
  // Appends, since a body may arrive in several pieces.
  void Write(const char* data, std::size_t size) override { text.append(data, size); }
  std::string text;
};

// The big file's bytes: each 4-byte word is its own index.
bool IsBigFileFrom(const std::string& bytes, std::int64_t offset) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint64_t at = static_cast<std::uint64_t>(offset) + i;
    const std::uint32_t word = static_cast<std::uint32_t>(at / 4);
    if (static_cast<unsigned char>(bytes[i]) != ((word >> (8 * (at % 4))) & 0xFF)) return false;
  }
  return true;
}

HttpRequest Request(const std::string& url) {
  HttpRequest request;
  request.url = url;
  return request;
}

// 8388608 bytes, the length of big.bin on the server.
constexpr std::int64_t kBigSize = 8 * 1024 * 1024;

class HttpClientTest : public ::testing::Test {
 protected:
  // Builds a client whose callbacks point back into this fixture: pump counts its calls, and
  // giveUp is read anew at each call, so a test can change it after the client is made. The client
  // must not outlive the fixture.
  std::unique_ptr<HttpClient> Client(std::chrono::milliseconds idle = std::chrono::seconds(60)) {
    HttpWaits waits;
    waits.pump = [this] { ++pumps; };
    waits.giveUp = [this] { return giveUp; };
    waits.connect = std::chrono::seconds(5);
    waits.idle = idle;
    return MakeHttpClient(waits);
  }
  int pumps = 0;
  bool giveUp = false;
};

TEST_F(HttpClientTest, HeadAnswersStatusAndLength) {
  const struct {
    std::string path;
    int status;
    // Empty where the length is not compared, as for the error page.
    std::optional<std::int64_t> length;
  } cases[] = {
      {"/hello.txt", 200, 11},
      {"/big.bin", 200, kBigSize},
      {"/missing.txt", 404, std::nullopt},
  };
  const auto client = Client();
  for (const auto& c : cases) {
    HttpRequest request = Request(Url(c.path));
    request.headOnly = true;
    // A HEAD request has no content to receive, so no body object is given.
    const HttpResponse response = client->Send(request, nullptr);
    EXPECT_EQ(response.status, c.status) << c.path;
    if (c.length) {
      EXPECT_EQ(response.contentLength, c.length) << c.path;
    }
  }
}

TEST_F(HttpClientTest, GetStreamsTheBodyWholeOrFromAnOffset) {
  const auto client = Client();
  const struct {
    std::int64_t offset;
    int status;
  } cases[] = {{0, 200}, {1, 206}, {kBigSize / 2 + 3, 206}};
  // Offset 0 asks for the whole file and gets 200; any later start gets 206, partial content.
  // contentLength is then what remains, 8388607 for offset 1. The last offset, 4194307, begins in
  // the middle of the file and of a word.
  for (const auto& c : cases) {
    HttpRequest request = Request(Url("/big.bin"));
    request.offset = c.offset;
    StringBody body;
    const HttpResponse response = client->Send(request, &body);
    EXPECT_EQ(response.status, c.status) << c.offset;
    EXPECT_EQ(response.contentLength, kBigSize - c.offset) << c.offset;
    // Checked before the pattern, because a body cut short would still match it.
    ASSERT_EQ(static_cast<std::int64_t>(body.text.size()), kBigSize - c.offset) << c.offset;
    EXPECT_TRUE(IsBigFileFrom(body.text, c.offset)) << c.offset;
  }
}

// A 404 comes back as a status, not as an exception, and none of its text is handed to the body.
TEST_F(HttpClientTest, OtherStatusesKeepTheirBodyAndAreNoError) {
  const auto client = Client();
  StringBody body;
  EXPECT_EQ(client->Send(Request(Url("/missing.txt")), &body).status, 404);
  EXPECT_EQ(body.text, "");
}

// The client gives the target in location and leaves the decision to the caller. Had it followed
// the redirect, the status would not be 301.
TEST_F(HttpClientTest, ARedirectIsReportedNotFollowed) {
  const auto client = Client();
  StringBody body;
  const HttpResponse response = client->Send(Request(Url("/folder")), &body);
  EXPECT_EQ(response.status, 301);
  EXPECT_EQ(response.location, Url("/folder/"));
  EXPECT_EQ(body.text, "");
}

// Every answer leaves the connection ready for the next request (a HEAD's, an error
// page, a redirect's): over HTTPS each new connection costs a TLS handshake, and an
// up-to-date run is mostly HEADs and 404s.
TEST_F(HttpClientTest, OneClientKeepsItsConnectionWhateverTheAnswer) {
  // Lines up to here belong to earlier requests. The count is taken before the first Send, and
  // log[before] is then the first line of this test.
  const std::size_t before = AccessLog().size();
  if (before == 0) GTEST_SKIP() << "no access log to read";
  const struct {
    std::string path;
    bool head;
    int status;
  } cases[] = {
      {"/hello.txt", true, 200}, {"/missing.txt", true, 404}, {"/missing.txt", false, 404},
      {"/folder", false, 301},   {"/hello.txt", false, 200},
  };
  const auto client = Client();
  for (const auto& c : cases) {
    HttpRequest request = Request(SecureUrl(Name(), 8443, c.path));
    request.headOnly = c.head;
    StringBody body;
    EXPECT_EQ(client->Send(request, &body).status, c.status) << c.path;
  }
  const std::vector<std::string> log = AccessLog();
  // One line for each request; another client using the server at the same time would upset this
  // count.
  ASSERT_EQ(log.size(), before + std::size(cases));
  // Compares every later request with the first one; a different connection number would mean that
  // the client had reconnected.
  for (std::size_t i = before + 1; i < log.size(); ++i) {
    EXPECT_EQ(ConnectionOf(log[i]), ConnectionOf(log[before])) << log[i];
  }
}

TEST_F(HttpClientTest, NoAnswerIsAnErrorWithinItsBound) {
  // A short idle limit keeps the test quick; the silent server would hold the default client for a
  // minute.
  const auto client = Client(std::chrono::seconds(2));
  const struct {
    std::string what;
    std::string url;
  } cases[] = {
      {"nothing listens", Url("/hello.txt", 8089)},
      {"connected, never answered", Url("/hello.txt", 8081)},
      {"a scheme other than http and https", "ftp://" + Server() + "/hello.txt"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client->Send(Request(c.url), nullptr), HttpError) << c.what;
    // A wide margin over the five seconds for connecting and the two of silence, so that a slow
    // machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.what;
  }
  EXPECT_GT(pumps, 0);  // the silent server's wait handed control out
}

TEST_F(HttpClientTest, TheWaitEndsWhenAskedAndWhenTheBodyIsRefused) {
  {
    const auto client = Client();
    // Set before Send, on the port that never answers, so it is this request to stop that ends the
    // wait and not the 60-second idle limit.
    giveUp = true;
    EXPECT_THROW(client->Send(Request(Url("/hello.txt", 8081)), nullptr), HttpError);
    giveUp = false;
  }
  class RefusingBody : public HttpBody {
   public:
    void Write(const char*, std::size_t) override { throw std::length_error("too long"); }
  } refusing;
  const auto client = Client();
  // The exception thrown by Write leaves Send with its own type and is not turned into an
  // HttpError, so a caller can tell its own refusal from a network failure.
  EXPECT_THROW(client->Send(Request(Url("/big.bin")), &refusing), std::length_error);
  // The client is usable after either.
  StringBody body;
  // The same client whose transfer was just broken off must deliver a complete answer, with
  // nothing of big.bin left over in it.
  EXPECT_EQ(client->Send(Request(Url("/hello.txt")), &body).status, 200);
  EXPECT_EQ(body.text, "hello, web\n");
}

TEST_F(HttpClientTest, HttpsTakesOnlyACertificateForTheNameFromATrustedAuthority) {
  const auto client = Client();
  StringBody body;
  // The good case comes first: it shows that the server and its certificate work, so the refusals
  // below are due to the one thing each of them changes.
  const HttpResponse response = client->Send(Request(SecureUrl(Name(), 8443, "/big.bin")), &body);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(static_cast<std::int64_t>(body.text.size()), kBigSize);
  EXPECT_TRUE(IsBigFileFrom(body.text, 0));

  // The first address reaches the same server and port by its number, which the certificate does
  // not name; the second keeps the right name but goes to port 8444, whose certificate has another
  // issuer.
  for (const auto& [what, url] : {
           std::pair<std::string, std::string>{"the certificate names another host",
                                               SecureUrl(Server(), 8443, "/hello.txt")},
           {"an authority nobody trusts", SecureUrl(Name(), 8444, "/hello.txt")},
       }) {
    StringBody refusedBody;
    EXPECT_THROW(client->Send(Request(url), &refusedBody), HttpError) << what;
    // The refusal must come before any content is passed on, not after.
    EXPECT_EQ(refusedBody.text, "") << what;
  }
}

}  // namespace
}  // namespace tolvane::platform
