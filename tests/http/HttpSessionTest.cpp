// The run's session and probe over HTTP(S), against nginx on loopback (./fixture),
// through the platform's client; and the address rules alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "net/HttpProbe.h"
#include "net/HttpSession.h"
#include "net/TransportChoice.h"
#include "platform/ContentRange.h"
#include "testkit/FakeFtp.h"
#include "net/WebAddress.h"
#include "tests/http/MakeHttpClient.h"

namespace tolvane::net {
namespace {

// The null check matters because building a std::string from a null pointer is undefined; an unset
// variable gives the loopback default.
std::string Server() {
  const char* address = std::getenv("TOLVANE_HTTP_SERVER");
  return address != nullptr ? address : "127.0.80.1";
}
std::string Name() {
  const char* name = std::getenv("TOLVANE_HTTP_NAME");
  return name != nullptr ? name : "web-native.tolvane.test";
}
// The two bases differ in scheme, host and port, so they are different origins.
std::string Plain() { return "http://" + Server() + ":8080/"; }
std::string Secure() { return "https://" + Name() + ":8443/"; }

// Appends each piece as it comes, so a test can still see what had arrived when a request failed.
class StringSink : public DataSink {
 public:
  void Write(const char* data, std::size_t size) override { text.append(data, size); }
  std::string text;
};

// The first callback runs while a request waits and does nothing here; a test that needs to act
// during a wait builds its own session.
HttpSession NewSession() {
  return HttpSession(
      platform::MakeHttpClient, [] {}, [] { return false; });
}

// What the choice of servers takes as the web server to try first, and what it
// logs: never a login written into the address.
TEST(WebAddressTest, TheServerChoiceTakesOnlyAddressesEveryClientReadsAlike) {
  tolvane::testing::FakeFtpServer ftpServer;
  tolvane::testing::FakeServerSession ftp(ftpServer, [] {});
  tolvane::testing::FakeServerProbe ftpProbe(ftpServer);
  HttpSession web = NewSession();
  HttpProbe webProbe(web, "/Tessaline/UpGradeList.Txt");
  const struct {
    std::string url;
    bool keys;
    bool ftpAfterWeb;
    std::string logged;
  } cases[] = {
      {"", false, false, ""},
      {"https://updates.example.com/r/", false, false,
       "web server https://updates.example.com/r/ tried first, and alone: a build without release "
       "keys does not fall back to FTP"},
      {"https://updates.example.com/r/", false, true,
       "web server https://updates.example.com/r/ tried first"},
      {"https://updates.example.com/r/", true, false,
       "web server https://updates.example.com/r/ tried first"},
      {"http://updates.example.com/", false, true,
       "web server http://updates.example.com/ not used: plain http needs a build with release "
       "keys"},
      {"http://updates.example.com/", true, false,
       "web server http://updates.example.com/ tried first"},
      {"https://updates.example.com?@evil.example/", false, false,
       "web server address not used: it holds a user name or password"},
      {"https://tolvane:s3cret@updates.example.com/", true, false,
       "web server address not used: it holds a user name or password"},
      {"https://updates.example.com\\evil/", false, false,
       "web server https://updates.example.com\\evil/ not used: not an http or https address"},
  };
  for (const auto& c : cases) {
    TransportChoice choice(ftpProbe, ftp, &webProbe, &web);
    EXPECT_EQ(choice.OfferWebServer(c.url, c.keys, c.ftpAfterWeb), c.logged) << c.url;
  }
}

// A web server that fails (here: nobody listens) hands over to the FTP server only
// where the choice allows it: never in a build without keys by default, so that a
// failure anyone on the line can cause does not send the login over plain FTP.
TEST(WebAddressTest, AFailedWebServerFallsBackToFtpOnlyWhereAllowed) {
  for (const bool ftpAfterWeb : {false, true}) {
    SCOPED_TRACE(ftpAfterWeb ? "FTP allowed after the web server" : "the web server alone");
    tolvane::testing::FakeFtpServer ftpServer;
    tolvane::testing::FakeServerSession ftp(ftpServer, [] {});
    tolvane::testing::FakeServerProbe ftpProbe(ftpServer);
    HttpSession web = NewSession();
    HttpProbe webProbe(web, "/Tessaline/UpGradeList.Txt");
    TransportChoice choice(ftpProbe, ftp, &webProbe, &web);
    choice.OfferWebServer("https://127.0.0.1:9/", false, ftpAfterWeb);
    const bool passed =
        choice.probe().Connect(ftpServer.resolvedAddress, ftpServer.user, ftpServer.password);
    EXPECT_EQ(passed, ftpAfterWeb);
    EXPECT_FALSE(choice.OnWeb());
    EXPECT_NE(choice.WebFailure(), "");
    const bool ftpTried = std::find(ftpServer.commands.begin(), ftpServer.commands.end(),
                                    "probe USER " + ftpServer.user) != ftpServer.commands.end();
    EXPECT_EQ(ftpTried, ftpAfterWeb);
  }
}

TEST(WebAddressTest, AContentRangeIsReadStrictly) {
  const struct {
    std::string value;
    std::optional<std::int64_t> start;
  } cases[] = {
      {"bytes 100-999/1000", 100},
      {"bytes 0-0/1", 0},
      {"bytes 100-999/*", 100},
      {" bytes 5-9/10 ", 5},
      {"bytes 100-99/1000", std::nullopt},  // ends before it starts
      {"bytes 100-999/999", std::nullopt},  // past the length
      {"bytes */1000", std::nullopt},       // the answer of a 416
      {"bytes=100-999/1000", std::nullopt},
      {"items 100-999/1000", std::nullopt},
      {"bytes 100-999/1000, 0-9/1000", std::nullopt},
      {"bytes 1000000000000000000-1000000000000000001/*", std::nullopt},  // 19 digits
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ContentRangeStart(c.value), c.start) << c.value;
  EXPECT_TRUE(platform::RangeStartsAt("bytes 100-999/1000", 100));
  EXPECT_FALSE(platform::RangeStartsAt("bytes 0-999/1000", 100));
  EXPECT_FALSE(platform::RangeStartsAt(std::nullopt, 100));
}

TEST(WebAddressTest, OriginsAndPathsBelowTheBase) {
  const struct {
    std::string url;
    std::optional<std::string> origin;
  } origins[] = {
      {"https://Updates.Example.com/r/", "https://updates.example.com:443"},
      {"HTTP://host:8080/x", "http://host:8080"},
      {"http://host", "http://host:80"},
      {"https://[::1]/x", "https://[::1]:443"},
      {"ftp://host/", std::nullopt},
      {"https://user@host/", std::nullopt},
      {"host/x", std::nullopt},
      // Addresses another client would read as another host: refused outright.
      {"https://updates.example.com?@evil.example/x", std::nullopt},
      {"https://updates.example.com#@evil.example/x", std::nullopt},
      {"https://updates.example.com\\@evil.example/x", std::nullopt},
      {"https://updates.example.com\\evil.example/x", std::nullopt},
      {"https://updates.ex\xC3\xA4mple.com/x", std::nullopt},
      {"https://updates.example.com /x", std::nullopt},
      {"https://updates.example.com\t/x", std::nullopt},
      {"https://host?x", std::nullopt},
      {"https://host/a?b@c#d", "https://host:443"},  // after the first slash: the path's
  };
  for (const auto& c : origins) EXPECT_EQ(OriginOf(c.url), c.origin) << c.url;

  const struct {
    std::string base, path, url;
  } paths[] = {
      {"https://x/r/", "/Tessaline/UpGradeList.Txt", "https://x/r/Tessaline/UpGradeList.Txt"},
      {"https://x/r", "Tessaline//CompanyCode/E2E/", "https://x/r/Tessaline/CompanyCode/E2E/"},
      {"https://x/", "/a/../../b/./c d%.txt", "https://x/a/b/c%20d%25.txt"},
      {"https://x/", "\\Tessaline\\bin\\", "https://x/Tessaline/bin/"},
      {"https://x/", "/", "https://x/"},
  };
  for (const auto& c : paths) EXPECT_EQ(UrlBelow(c.base, c.path), c.url) << c.path;
}

TEST(HttpSessionTest, TheRunsCommandsOverHttp) {
  HttpSession session = NewSession();
  session.Connect(Plain(), "", "");
  session.ChangeDir("/Tessaline");
  EXPECT_EQ(session.Size("UpGradeList.Txt"), 18);
  EXPECT_EQ(session.Size("two words.txt"), 20);
  EXPECT_EQ(session.Size("missing.txt"), -1);
  int begun = 0, ended = 0;
  session.events.onBegin = [&] { ++begun; };
  session.events.onEnd = [&] { ++ended; };
  StringSink list;
  session.Get("UpGradeList.Txt", list);
  EXPECT_EQ(list.text, "SPATH /Tessaline\r\n");
  EXPECT_EQ(begun, 1);
  EXPECT_EQ(ended, 1);
  StringSink missing;
  EXPECT_THROW(session.Get("missing.txt", missing), ServerError);
  EXPECT_TRUE(session.Connected());  // an answer, even 404, keeps the session
  // Resumed from an offset: only the rest; past the end: not resumed, nothing written.
  StringSink rest;
  EXPECT_TRUE(session.GetFrom("UpGradeList.Txt", rest, 6));
  EXPECT_EQ(rest.text, "/Tessaline\r\n");
  StringSink beyond;
  EXPECT_FALSE(session.GetFrom("UpGradeList.Txt", beyond, 1000));
  EXPECT_EQ(beyond.text, "");
  // A path from the root, a redirect within the origin.
  StringSink moved;
  session.Get("/moved.txt", moved);
  EXPECT_EQ(moved.text, "hello, web\n");
}

TEST(HttpSessionTest, RedirectsStayWithinTheOriginAndEnd) {
  HttpSession session = NewSession();
  session.Connect(Plain(), "", "");
  for (const char* path : {"/elsewhere.txt", "/loop"}) {
    StringSink sink;
    EXPECT_THROW(session.Get(path, sink), ServerError) << path;
    EXPECT_EQ(sink.text, "") << path;
  }
}

TEST(HttpSessionTest, TheLoginGoesOverHttpsOnly) {
  const struct {
    std::string base;
    std::string user;
    std::int64_t size;
  } cases[] = {
      {Secure(), "tolvane", 10},  // sent, taken
      {Secure(), "", -1},         // none: 401
      {Plain(), "tolvane", -1},   // never over http: 401
  };
  for (const auto& c : cases) {
    // A fresh session for each case, so that a login taken in one cannot carry over to the next.
    HttpSession session = NewSession();
    session.Connect(c.base, c.user, "sample-only");
    EXPECT_EQ(session.Size("/private/hello.txt"), c.size) << c.base << " " << c.user;
  }
}

// The window closed during a download: its message, pumped by the request's own
// wait, quits the session under the request.
TEST(HttpSessionTest, QuitFromTheWaitOfARequestEndsItAndTheSession) {
  HttpSession* running = nullptr;
  HttpSession session(
      platform::MakeHttpClient,
      [&running] {
        if (running != nullptr) running->Quit();
      },
      [] { return false; });
  session.Connect(Plain(), "", "");
  running = &session;
  StringSink sink;
  EXPECT_THROW(session.Get("/big.bin", sink), ServerError);
  running = nullptr;
  EXPECT_FALSE(session.Connected());
  EXPECT_LT(sink.text.size(), 8u * 1024 * 1024);
  // A new connection works as before.
  session.Connect(Plain(), "", "");
  StringSink hello;
  session.Get("/hello.txt", hello);
  EXPECT_EQ(hello.text, "hello, web\n");
}

// A download the sink refused (longer than its bound) ends that download only; a
// later Quit and Connect leave a session that works.
TEST(HttpSessionTest, ASinkThatRefusesTheBodyLeavesTheSessionUsable) {
  class Refusing : public DataSink {
   public:
    void Write(const char*, std::size_t) override { throw std::length_error("too long"); }
  } refusing;
  HttpSession session = NewSession();
  session.Connect(Plain(), "", "");
  EXPECT_THROW(session.Get("/big.bin", refusing), ServerError);
  EXPECT_TRUE(session.Connected());
  session.Quit();
  session.Connect(Plain(), "", "");
  StringSink hello;
  session.Get("/hello.txt", hello);
  EXPECT_EQ(hello.text, "hello, web\n");
}

TEST(HttpSessionTest, NoAnswerClosesTheSession) {
  HttpSession session = NewSession();
  session.Connect("http://" + Server() + ":8089/", "", "");
  EXPECT_THROW(session.Size("/hello.txt"), ServerError);
  EXPECT_FALSE(session.Connected());
  EXPECT_THROW(session.Connect("ftp://" + Server() + "/", "", ""), ServerError);
}

TEST(HttpProbeTest, PassesWhenTheServerAnswersAndTakesTheLogin) {
  const struct {
    std::string what, base, user, list;
    bool passes;
  } cases[] = {
      {"the list is there", Plain(), "", "/Tessaline/UpGradeList.Txt", true},
      {"no list: 404 still answers", Plain(), "", "/Tessaline/none.txt", true},
      {"a refused login", Secure(), "", "/private/hello.txt", false},
      {"the login taken", Secure(), "tolvane", "/private/hello.txt", true},
      {"a redirect out of the origin", Plain(), "", "/elsewhere.txt", false},
      {"nothing listens", "http://" + Server() + ":8089/", "", "/Tessaline/UpGradeList.Txt", false},
      {"never answered, within the limit", "http://" + Server() + ":8081/", "",
       "/Tessaline/UpGradeList.Txt", false},
  };
  for (const auto& c : cases) {
    HttpSession session = NewSession();
    // The probe works on the caller's session, asks for the list path, and gives up after 3
    // seconds.
    HttpProbe probe(session, c.list, std::chrono::seconds(3));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe.Connect(c.base, c.user, "sample-only"), c.passes) << c.what;
    // Well above the probe's 3 seconds, so a slow machine passes but a probe that ignores its
    // limit does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what;
    // A passed probe leaves the session logged in for the run; a failed one, closed.
    EXPECT_EQ(session.Connected(), c.passes) << c.what;
    if (c.passes) {
      EXPECT_EQ(probe.ResolvedAddress(), c.base) << c.what;
    } else {
      EXPECT_FALSE(probe.Failure().empty()) << c.what;
    }
  }
}

}  // namespace
}  // namespace tolvane::net
