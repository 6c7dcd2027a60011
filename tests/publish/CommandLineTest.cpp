// The tolvane-publish program itself: what each command writes, its exit status,
// and that its signatures are the ones `openssl dgst -sha256 -verify` accepts.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "tests/publish/ReleaseTree.h"
#include "tools/publish/FileIo.h"

#ifndef TOLVANE_PUBLISH_PATH
#error "TOLVANE_PUBLISH_PATH must name the tolvane-publish program"
#endif

namespace tolvane::testing {
namespace {

struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr
};

Outcome RunTool(const std::string& arguments) {
  Outcome outcome;
  const std::string command = std::string(TOLVANE_PUBLISH_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, got);
  const int status = ::pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

class CommandLine : public ::testing::Test {
 protected:
  CommandLine() {
    tree.AddFile("/Tessaline/readme.txt", "read me", Utc(2026, 12, 1, 6, 4, 6));
    tree.AddFile("/Tessaline/bin/a.exe", "MZ", Utc(2026, 7, 1, 6, 4, 6));
    tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
    tree.Map("/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\");
    work = tree.root() + "/..";
    publish::WriteFileBytes(work + "/mapping.txt", tree.mappingText());
    list = tree.root() + "/Tessaline/UpGradeList.Txt";
  }

  std::string Gen(const std::string& options) {
    return "gen " + tree.root() + " " + work + "/mapping.txt " + options;
  }

  ReleaseTree tree;
  std::string work;
  std::string list;
};

TEST_F(CommandLine, GenWritesListAndManifestAndNamesWhereCustomerFoldersGo) {
  const Outcome gen = RunTool(Gen("--tz Asia/Seoul"));
  ASSERT_EQ(gen.status, 0) << gen.output;
  EXPECT_NE(gen.output.find("/Tessaline/bin//CompanyCode/<code>"), std::string::npos) << gen.output;
  EXPECT_NE(publish::ReadFileBytes(list).find("FILE readme.txt 7 2026-12-01 15:04:06\r\n"),
            std::string::npos);
  EXPECT_NE(publish::ReadFileBytes(list + ".manifest").find("/Tessaline/bin/a.exe\t"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(list + ".sig"));
}

TEST_F(CommandLine, GenSignsWhatOpensslVerifies) {
  const std::string key = work + "/release-key.pem";
  ASSERT_EQ(std::system(("openssl ecparam -name prime256v1 -genkey -noout -out " + key +
                         " 2>/dev/null && openssl ec -in " + key + " -pubout -out " + work +
                         "/release-key.pub.pem 2>/dev/null")
                            .c_str()),
            0);
  const Outcome gen = RunTool(Gen("--tz UTC --key " + key + " --serial 3"));
  ASSERT_EQ(gen.status, 0) << gen.output;
  // Nothing of the key reaches the output.
  EXPECT_EQ(gen.output.find("BEGIN"), std::string::npos);
  const std::string verify = "openssl dgst -sha256 -verify " + work + "/release-key.pub.pem" +
                             " -signature " + list + ".sig " + list + " >/dev/null";
  EXPECT_EQ(std::system(verify.c_str()), 0);
  EXPECT_EQ(publish::ReadFileBytes(list).rfind("SERIAL 3\r\n", 0), 0u);

  // A list written again without the key leaves no stale signature beside it.
  ASSERT_EQ(RunTool(Gen("--tz UTC")).status, 0);
  EXPECT_FALSE(std::filesystem::exists(list + ".sig"));
}

struct Refusal {
  const char* what;
  const char* options;
  const char* message;
};

class GenCommandLine : public CommandLine, public ::testing::WithParamInterface<Refusal> {};

TEST_P(GenCommandLine, RefusesWithStatus2AndWritesNothing) {
  const Outcome gen = RunTool(Gen(GetParam().options));
  EXPECT_EQ(gen.status, 2);
  EXPECT_NE(gen.output.find(GetParam().message), std::string::npos) << gen.output;
  EXPECT_FALSE(std::filesystem::exists(list));
}

INSTANTIATE_TEST_SUITE_P(
    Options, GenCommandLine,
    ::testing::Values(Refusal{"no_zone", "", "--tz is required"},
                      Refusal{"unknown_zone", "--tz Korea/Seoul", "unknown time zone"},
                      Refusal{"key_without_serial", "--tz UTC --key k.pem", "--serial"},
                      Refusal{"missing_key", "--tz UTC --key /nonexistent.pem --serial 1",
                              "/nonexistent.pem: cannot be read"},
                      Refusal{"unknown_option", "--tz UTC --zone UTC", "unknown option --zone"},
                      Refusal{"korean_words_western_page",
                              "--tz UTC --time-format ko-KR "
                              "--codepage 1252",
                              "code page 949"}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(CommandLine, DiffPrintsDfileRowsAndFailsOnUnseenChangesUntilBumped) {
  ASSERT_EQ(RunTool(Gen("--tz UTC --manifest " + work + "/old.manifest")).status, 0);
  tree.AddFile("/Tessaline/readme.txt", "READ ME", Utc(2026, 12, 1, 6, 4, 7));
  std::filesystem::remove(tree.HostPath("/Tessaline/bin/a.exe"));
  ASSERT_EQ(RunTool(Gen("--tz UTC")).status, 0);
  const std::string diff = "diff " + work + "/old.manifest " + list + ".manifest";

  FILE* pipe =
      ::popen((std::string(TOLVANE_PUBLISH_PATH) + " " + diff + " 2>/dev/null").c_str(), "r");
  char rows[256] = {};
  const std::size_t got = std::fread(rows, 1, sizeof rows - 1, pipe);
  EXPECT_NE(::pclose(pipe), 0);
  EXPECT_EQ(std::string(rows, got), "DFILE C:\\Ombrix\\Tessaline\\bin\\a.exe\n");

  const Outcome unseen = RunTool(diff);
  EXPECT_EQ(unseen.status, 1);
  EXPECT_NE(unseen.output.find("/Tessaline/readme.txt: content changed, size and stamp did not"),
            std::string::npos)
      << unseen.output;
  EXPECT_EQ(RunTool(diff + " --release " + tree.root() + " --bump-stamps").status, 0);
  ASSERT_EQ(RunTool(Gen("--tz UTC")).status, 0);
  EXPECT_EQ(RunTool(diff).status, 0);
}

TEST_F(CommandLine, LintFailsOnErrorsOnly) {
  publish::WriteFileBytes(work + "/warned.txt", "MKDIR C:\\Ombrix\\Tessaline\\logs\r\n");
  publish::WriteFileBytes(work + "/broken.txt",
                          "SPATH /Tessaline/\r\nFIEL a 1 2026-12-01 1:00:00\r\n");
  const Outcome warned = RunTool("lint " + work + "/warned.txt");
  EXPECT_EQ(warned.status, 0) << warned.output;
  EXPECT_NE(warned.output.find("warned.txt:1: warning: MKDIR without a final backslash"),
            std::string::npos)
      << warned.output;
  const Outcome broken = RunTool("lint " + work + "/broken.txt");
  EXPECT_EQ(broken.status, 1) << broken.output;
  EXPECT_NE(broken.output.find("broken.txt:2: error: unknown keyword 'FIEL'"), std::string::npos)
      << broken.output;
}

TEST_F(CommandLine, VerifyFailsWhenItCannotLogInAndNeverShowsThePassword) {
  const Outcome verify = RunTool("verify ftp://127.0.70.250 --user u --password never-shown-pw");
  EXPECT_EQ(verify.status, 1) << verify.output;
  EXPECT_NE(verify.output.find("cannot log in"), std::string::npos) << verify.output;
  EXPECT_EQ(verify.output.find("never-shown-pw"), std::string::npos) << verify.output;
  EXPECT_EQ(RunTool("verify ftp://user@127.0.70.250").status, 2);
}

}  // namespace
}  // namespace tolvane::testing
