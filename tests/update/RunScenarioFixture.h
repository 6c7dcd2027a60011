#pragma once
// The fixture of the whole update runs (RunScenarioTest.cpp, ResumedRunTest.cpp,
// WholeReleaseTest.cpp, SignedRunTest.cpp): a window run from its creation to the
// launch of the next program against an FTP server (the in-memory one, and where
// the product's FTP clients and a server can run, a real one) or a web server, the
// release it serves, and the backends each program runs the scenarios against.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/update/Backends.h"
#include "tests/update/RunFixture.h"
#include "update/Places.h"
#if TOLVANE_WEB_RUN_TESTS
#include "tests/update/WebBackend.h"
#endif
#if TOLVANE_REAL_FTP_TESTS
#include "tests/update/PeImageBuilder.h"
#include "tests/update/ServerBackend.h"
#include "tests/update/TestSigner.h"
#endif

namespace tolvane::testing {

inline constexpr const char* kProduct = "C:\\Ombrix\\Tessaline\\";
inline constexpr const char* kList = "/Tessaline/UpGradeList.Txt";
inline constexpr const char* kCustomer = "/Tessaline/CompanyCode/C001/";

// A FILE line for content with the given local stamp, and that stamp.
struct Listed {
  std::string name;
  std::string content;
  int year, month, day, hour, minute, second;

  std::string Line() const {
    char text[160];
    std::snprintf(text, sizeof text, "FILE %s %zu %04d-%02d-%02d %d:%02d:%02d", name.c_str(),
                  content.size(), year, month, day, hour, minute, second);
    return text;
  }
  std::uint32_t Stamp() const { return DosStamp(year, month, day, hour, minute, second); }
};

inline const Listed kClient{
    "Halvenor.exe", "MZ main client 2.0, the new build", 2023, 11, 5, 14, 30, 10};
inline const Listed kReadme{"readme.txt", "read me", 2023, 11, 5, 14, 30, 12};
inline const Listed kTable{"table.dat", "tabular data", 2023, 11, 1, 9, 0, 0};
inline const Listed kHelp{"help.chm", "help pages", 2023, 10, 2, 8, 15, 44};

// A program whose version resource says `version`, as a next build is.
inline std::string ProgramSaying(const std::u16string& version) {
  PeImageOptions options;
  options.versionResource = Encode(ProgramVersionBlock(version));
  return BuildPeImage(options).bytes;
}

// A release whose main client is large and changes on every byte position.
inline std::string Sequence(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + seed) % 251);
  return bytes;
}

inline const std::string kLargeClientRow = "FILE Halvenor.exe 600000 2023-01-01 10:00:00\n";

template <class B>
class RunScenario : public RunFixture {
 protected:
  RunScenario() : backend_(std::make_unique<B>(host)) {}

  void SetUp() override {
    if (!B::Available()) GTEST_SKIP() << "no server of this kind can run here";
  }

  Backend& server() { return *backend_; }

  // The release on the server: two folders of files and the list naming them.
  void ServeRelease(const std::string& extraLines = "") {
    server().AddFile("/Tessaline/bin/" + kClient.name, kClient.content);
    server().AddFile("/Tessaline/bin/" + kReadme.name, kReadme.content);
    server().AddFile("/Tessaline/data/" + kTable.name, kTable.content);
    server().AddFile(kList, std::string("SPATH /Tessaline/bin\r\n") +
                                "CPATH C:\\Ombrix\\Tessaline\r\n" + kClient.Line() + "\r\n" +
                                kReadme.Line() + "\r\n" +
                                "SPATH /Tessaline/data/\r\n"
                                "MKDIR C:\\Ombrix\\Tessaline\\data\\\r\n"
                                "CPATH C:\\Ombrix\\Tessaline\\data\\\r\n" +
                                kTable.Line() + "\r\n" + extraLines);
  }

  // The installation as the release made it.
  void InstallRelease() {
    WriteLocal(std::string(kProduct) + kClient.name, kClient.content, kClient.Stamp());
    WriteLocal(std::string(kProduct) + kReadme.name, kReadme.content, kReadme.Stamp());
    WriteLocal(std::string(kProduct) + "data\\" + kTable.name, kTable.content, kTable.Stamp());
  }

  // Creates the window and runs it to its end, with the server's address as the
  // only argument.
  void Run() { RunWith({server().Address()}); }
  void RunWith(std::vector<std::string> arguments,
               const std::string& settings = DefaultSettings()) {
    server().Start();
    transports = server().Transports();
    MakeWindow(server().Session(), server().Probe(), std::move(arguments),
               settings + server().SettingsLines());
    host.Run();
  }

  // The run ended with the hand-off and the window's close.
  void ExpectMainClientLaunched(bool stopFlag = false) {
    EXPECT_TRUE(host.errors.empty()) << host.errors.front();
    ASSERT_EQ(shell.launches.size(), 1u);
    EXPECT_EQ(shell.launches[0].file, "Vossik.exe");
    EXPECT_EQ(shell.launches[0].parameters, ExpectedLine(stopFlag));
    EXPECT_EQ(shell.launches[0].workingFolder, "c:\\Ombrix\\Tessaline");
    EXPECT_EQ(shell.launches[0].owner, host.Handle());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_GE(host.closes, 1);
    EXPECT_TRUE(host.terminated);
  }

  std::size_t CountOf(const std::string& command) {
    const auto all = server().Commands();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), command));
  }
  std::size_t CountStartingWith(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& c : server().Commands()) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  // No part file is left anywhere in the product folder tree.
  void ExpectNoPartFiles() {
    for (const char* folder :
         {"C:\\Ombrix\\Tessaline\\*", "C:\\Ombrix\\Tessaline\\data\\*", "C:\\Work\\*"}) {
      fs.FindEach(folder, [](const platform::FindEntry& e) {
        EXPECT_NE(e.name.rfind(update::kPartPrefix, 0), 0u) << e.name;
        EXPECT_EQ(e.name.find(".tolvane-part"), std::string::npos) << e.name;
        return true;
      });
    }
  }

  std::unique_ptr<Backend> backend_;
};

// The backends of the program these scenarios are built into, as its compile
// definitions say (tests/update/CMakeLists.txt); no test file chooses them.
#if TOLVANE_WEB_RUN_TESTS
// The same scenarios over a web server: https for every build, and plain http
// for the builds with release keys, the only ones that take it.
using Backends = ::testing::Types<HttpsBackend>;
using SignedBackends = ::testing::Types<HttpsBackend, PlainHttpBackend>;
#elif TOLVANE_REAL_FTP_TESTS
using Backends = ::testing::Types<InMemoryBackend, PyftpdlibBackend>;
using SignedBackends = Backends;
#else
using Backends = ::testing::Types<InMemoryBackend>;
using SignedBackends = Backends;
#endif

class BackendNames {
 public:
  template <class T>
  static std::string GetName(int) {
#if TOLVANE_WEB_RUN_TESTS
    return std::is_same_v<T, HttpsBackend> ? "Https" : "PlainHttp";
#else
    return std::is_same_v<T, InMemoryBackend> ? "InMemory" : "Pyftpdlib";
#endif
  }
};

}  // namespace tolvane::testing
