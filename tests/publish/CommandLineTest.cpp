// The tolvane-publish program itself: what each command writes, its exit status,
// that its signatures are the ones `openssl dgst -sha256 -verify` accepts, and
// that every command's usage is there when asked for and names what it accepts.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>

#include "tests/publish/ReleaseTree.h"
#include "tests/publish/ToolRun.h"
#include "tools/publish/Arguments.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/Subcommands.h"

#ifndef TOLVANE_PUBLISH_PATH
#error "TOLVANE_PUBLISH_PATH must name the tolvane-publish program"
#endif

namespace tolvane::testing {
namespace {

// Runs the publishing tool as a separate program on a small release tree and judges it by exit
// status, printed text and the files it leaves. The fixture builds the tree and its mapping, Gen
// composes the command that lists them, and the tests then sign, compare, lint or break the
// result. Signatures are checked with the openssl program, so the tool is not its own witness. The
// Usage tests need no tree: they walk the tool's own subcommand table and hold the help texts and
// option parsers against it, partly by calling a command inside the test process.
class CommandLine : public ::testing::Test {
 protected:
  // GoogleTest constructs the fixture anew for each test, so no test sees a list, signature or key
  // left by another. The two mapped folders are the ones whose host paths later appear in DFILE
  // rows.
  CommandLine() {
    tree.AddFile("/Tessaline/readme.txt", "read me", Utc(2026, 12, 1, 6, 4, 6));
    tree.AddFile("/Tessaline/bin/a.exe", "MZ", Utc(2026, 7, 1, 6, 4, 6));
    tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
    tree.Map("/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\");
    // The parent of the release root: the mapping, keys and saved manifests go there so that they
    // are not files of the release being listed.
    work = tree.root() + "/..";
    publish::WriteFileBytes(work + "/mapping.txt", tree.mappingText());
    // Where gen writes when no other place is given; the tests find the signature and the manifest
    // by adding .sig and .manifest to this path.
    list = tree.root() + "/Tessaline/UpGradeList.Txt";
  }

  // The options are appended unchanged after the two positional arguments, so one string may carry
  // several, and an empty one runs gen with none.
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
  // The file holds 7 bytes and is stamped 06:04:06 UTC; Seoul is nine hours ahead, so the row must
  // read 15:04:06.
  EXPECT_NE(publish::ReadFileBytes(list).find("FILE readme.txt 7 2026-12-01 15:04:06\r\n"),
            std::string::npos);
  EXPECT_NE(publish::ReadFileBytes(list + ".manifest").find("/Tessaline/bin/a.exe\t"),
            std::string::npos);
  // No key was given, so a signature here would mean that gen signs unasked.
  EXPECT_FALSE(std::filesystem::exists(list + ".sig"));
}

TEST_F(CommandLine, GenSignsWhatOpensslVerifies) {
  const std::string key = work + "/release-key.pem";
  // The key pair comes from openssl itself, which also shows that the tool reads a key file it did
  // not write.
  ASSERT_EQ(std::system(("openssl ecparam -name prime256v1 -genkey -noout -out " + key +
                         " 2>/dev/null && openssl ec -in " + key + " -pubout -out " + work +
                         "/release-key.pub.pem 2>/dev/null")
                            .c_str()),
            0);
  const Outcome gen = RunTool(Gen("--tz UTC --key " + key + " --serial 3"));
  ASSERT_EQ(gen.status, 0) << gen.output;
  // Nothing of the key reaches the output.
  EXPECT_EQ(gen.output.find("BEGIN"), std::string::npos);
  // The kind's line, then the list's bytes: what a publisher checks by hand.
  const std::string verify = "{ printf 'Tolvane upgrade list\\n'; cat " + list +
                             "; } | openssl dgst -sha256 -verify " + work +
                             "/release-key.pub.pem -signature " + list + ".sig >/dev/null";
  // A pipeline's status is that of its last command, so 0 means that openssl accepted the
  // signature.
  EXPECT_EQ(std::system(verify.c_str()), 0);
  // The same signature over the list's bytes alone must fail. This proves that the kind's line is
  // part of what is signed, so a signature for one kind of file cannot pass for another.
  const std::string bare = "openssl dgst -sha256 -verify " + work + "/release-key.pub.pem" +
                           " -signature " + list + ".sig " + list + " >/dev/null 2>&1";
  EXPECT_NE(std::system(bare.c_str()), 0);
  // With position 0, rfind matches only at the very start, so this asks whether the list begins
  // with the serial row.
  EXPECT_EQ(publish::ReadFileBytes(list).rfind("SERIAL 3\r\n", 0), 0u);

  // A list written again without the key is refused where the last one was signed,
  // and leaves the signature; said with --unsigned, it leaves no stale one.
  const Outcome unsignedGen = RunTool(Gen("--tz UTC"));
  EXPECT_EQ(unsignedGen.status, 2);
  EXPECT_NE(unsignedGen.output.find("was signed"), std::string::npos) << unsignedGen.output;
  EXPECT_NE(unsignedGen.output.find("--unsigned"), std::string::npos) << unsignedGen.output;
  EXPECT_TRUE(std::filesystem::exists(list + ".sig"));
  ASSERT_EQ(RunTool(Gen("--tz UTC --unsigned")).status, 0);
  EXPECT_FALSE(std::filesystem::exists(list + ".sig"));
}

// Each customer folder of the release gets its version file, signed as a version
// file in a way a publisher can check by hand; one folder alone with sign-folder.
TEST_F(CommandLine, GenAndSignFolderWriteVersionFilesOpensslVerifies) {
  const std::string folder = tree.root() + "/Tessaline/CompanyCode/C001";
  // The version in this build, 1.4, is what gen must read out and put in the version file's first
  // line.
  tree.AddFile("/Tessaline/CompanyCode/C001/Quendro.exe", NextBuildSaying(u"1.4"),
               Utc(2026, 12, 1, 6, 4, 6));
  const std::string key = NewReleaseKey(work + "/release-key");
  // Reads the version file and its signature from disk at each call, so the same check serves
  // after gen, after sign-folder and after the refused run.
  const auto checkByHand = [&] {
    return std::system(("{ printf 'Tolvane version file\\n'; cat " + folder +
                        "/vercheck.txt; } | openssl dgst -sha256 -verify " + work +
                        "/release-key.pub.pem -signature " + folder +
                        "/vercheck.txt.sig >/dev/null")
                           .c_str());
  };
  const Outcome gen = RunTool(Gen("--tz UTC --key " + key + " --serial 3"));
  ASSERT_EQ(gen.status, 0) << gen.output;
  EXPECT_NE(gen.output.find("C001/vercheck.txt: next build 1.4 ("), std::string::npos)
      << gen.output;
  EXPECT_EQ(checkByHand(), 0);
  EXPECT_EQ(publish::ReadFileBytes(folder + "/vercheck.txt").rfind("Tolvane=1.4\r\n", 0), 0u);

  // Added after gen ran, so the logo named below can only come from sign-folder looking at the
  // folder again.
  tree.AddFile("/Tessaline/CompanyCode/C001/mark.png", "PNG", Utc(2026, 12, 1, 6, 4, 6));
  const Outcome alone = RunTool("sign-folder " + folder + " --key " + key + " --stop-flag on");
  ASSERT_EQ(alone.status, 0) << alone.output;
  EXPECT_NE(alone.output.find("logo mark.png, stop flag SET, signed"), std::string::npos)
      << alone.output;
  EXPECT_EQ(checkByHand(), 0);
  EXPECT_EQ(RunTool("sign-folder " + folder + " --stop-flag maybe").status, 2);

  // A next build clients could not check: refused, and nothing of the release written.
  std::filesystem::remove(list);
  // Replaces the build with two bytes that hold no version resource, which is the reason the
  // refusal must give.
  tree.AddFile("/Tessaline/CompanyCode/C001/Quendro.exe", "MZ", Utc(2026, 12, 1, 6, 4, 6));
  const Outcome refused = RunTool(Gen("--tz UTC --key " + key + " --serial 4"));
  EXPECT_EQ(refused.status, 2) << refused.output;
  EXPECT_NE(refused.output.find("Quendro.exe: no version resource"), std::string::npos)
      << refused.output;
  EXPECT_FALSE(std::filesystem::exists(list));
  // The version file and signature from sign-folder still match, so the refused run did not
  // replace just one of the two.
  EXPECT_EQ(checkByHand(), 0);
}

// One row of the table below. The first field becomes part of the test's name, so it must be
// unique and use only letters, digits and underscores; the last is a piece of the expected output,
// not all of it.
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
  // Meaningful because the fixture is new for each row and nothing has written a list before this
  // run.
  EXPECT_FALSE(std::filesystem::exists(list));
}

INSTANTIATE_TEST_SUITE_P(
    Options, GenCommandLine,
    ::testing::Values(Refusal{"no_zone", "", "--tz is required"},
                      Refusal{"unknown_zone", "--tz Korea/Seoul", "unknown time zone"},
                      Refusal{"missing_key", "--tz UTC --key /nonexistent.pem --serial 1",
                              "/nonexistent.pem: cannot be read"},
                      Refusal{"unknown_option", "--tz UTC --zone UTC", "unknown option --zone"},
                      Refusal{"korean_words_western_page",
                              "--tz UTC --time-format ko-KR "
                              "--codepage 1252",
                              "code page 949"}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(CommandLine, DiffPrintsDfileRowsAndFailsOnUnseenChangesUntilBumped) {
  // Saved under another name because the next gen writes its manifest to the default place, and
  // the diff needs both.
  ASSERT_EQ(RunTool(Gen("--tz UTC --manifest " + work + "/old.manifest")).status, 0);
  // Same length as before, 7 bytes, and a stamp only one second later. The message expected below
  // calls the stamp unchanged, so a step of one second must not count as a change.
  tree.AddFile("/Tessaline/readme.txt", "READ ME", Utc(2026, 12, 1, 6, 4, 7));
  std::filesystem::remove(tree.HostPath("/Tessaline/bin/a.exe"));
  ASSERT_EQ(RunTool(Gen("--tz UTC")).status, 0);
  const std::string diff = "diff " + work + "/old.manifest " + list + ".manifest";

  // Bypasses RunTool to capture standard output alone: the rows must come out clean there, with
  // the complaint about the readme kept on the error stream.
  FILE* pipe =
      ::popen((std::string(TOLVANE_PUBLISH_PATH) + " " + diff + " 2>/dev/null").c_str(), "r");
  char rows[256] = {};
  // fread goes on until the buffer is full or the program closes its end, so output arriving in
  // pieces is still read together. One byte less than the buffer is asked for, which leaves a
  // final zero.
  const std::size_t got = std::fread(rows, 1, sizeof rows - 1, pipe);
  // pclose returns a wait status rather than the plain exit code, so it is compared with 0 only;
  // the exact code is checked through RunTool below.
  EXPECT_NE(::pclose(pipe), 0);
  EXPECT_EQ(std::string(rows, got), "DFILE C:\\Ombrix\\Tessaline\\bin\\a.exe\n");

  const Outcome unseen = RunTool(diff);
  EXPECT_EQ(unseen.status, 1);
  EXPECT_NE(unseen.output.find("/Tessaline/readme.txt: content changed, size and stamp did not"),
            std::string::npos)
      << unseen.output;
  // Bumping changes the stamps in the release tree, not in the manifest already written, so gen
  // has to run again before the plain diff can succeed.
  EXPECT_EQ(RunTool(diff + " --release " + tree.root() + " --bump-stamps").status, 0);
  ASSERT_EQ(RunTool(Gen("--tz UTC")).status, 0);
  // The removed a.exe still differs from the old manifest, yet the status is 0: a removal alone is
  // no failure, only a change that size and stamp do not show.
  EXPECT_EQ(RunTool(diff).status, 0);
}

TEST_F(CommandLine, LintFailsOnErrorsOnly) {
  publish::WriteFileBytes(work + "/warned.txt", "MKDIR C:\\Ombrix\\Tessaline\\logs\r\n");
  // The misspelt keyword is on the second line, and the expected message counts lines from 1.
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
  // A folder given for the list says so, not the stream library's words.
  const Outcome folder = RunTool("lint " + work);
  EXPECT_NE(folder.status, 0) << folder.output;
  EXPECT_NE(folder.output.find(work + ": a folder, not a file"), std::string::npos)
      << folder.output;
}

TEST_F(CommandLine, VerifyFailsWhenItCannotLogInAndNeverShowsThePassword) {
  // The host is a loopback address, so the attempt does not depend on an outside network.
  const Outcome verify = RunTool("verify ftp://127.0.70.250 --user u --password never-shown-pw");
  EXPECT_EQ(verify.status, 1) << verify.output;
  EXPECT_NE(verify.output.find("cannot log in"), std::string::npos) << verify.output;
  EXPECT_EQ(verify.output.find("never-shown-pw"), std::string::npos) << verify.output;
  // A user name inside the URL, without the separate options, ends with 2 like other command-line
  // errors, whereas the failed login above ends with 1.
  EXPECT_EQ(RunTool("verify ftp://user@127.0.70.250").status, 2);
}

// Every subcommand of the table, asked for help in either spelling, even beside a
// wrong option, and given a wrong option.
TEST(Usage, EveryCommandAnswersHelpAndShowsItsUsageAfterAWrongOption) {
  for (const publish::Subcommand& command : publish::Subcommands()) {
    SCOPED_TRACE(command.name);
    // The space after the name keeps a command from matching the usage of a longer one that begins
    // the same way.
    const std::string usage = "usage: tolvane-publish " + command.name + " ";
    for (const char* help : {"--help", "-h", "--no-such-option --help"}) {
      const Outcome asked = RunTool(command.name + " " + help);
      EXPECT_EQ(asked.status, 0) << help << ": " << asked.output;
      EXPECT_EQ(asked.output.rfind(usage, 0), 0u) << help << ": " << asked.output;
    }
    const Outcome wrong = RunTool(command.name + " --no-such-option");
    EXPECT_EQ(wrong.status, 2) << wrong.output;
    // Refusal and usage are joined into one prefix, so nothing may be printed before the refusal
    // or between the two.
    const std::string refusal =
        "tolvane-publish " + command.name + ": unknown option --no-such-option\n" + usage;
    EXPECT_EQ(wrong.output.rfind(refusal, 0), 0u) << wrong.output;
  }
}

TEST(Usage, TheToolAnswersHelpWithEveryCommand) {
  for (const char* help : {"--help", "-h"}) {
    const Outcome asked = RunTool(help);
    EXPECT_EQ(asked.status, 0) << asked.output;
    for (const publish::Subcommand& command : publish::Subcommands()) {
      // The line break and two spaces tie the match to the command's own row, so a mention inside
      // another command's description does not count.
      EXPECT_NE(asked.output.find("\n  " + command.name + " "), std::string::npos)
          << command.name << " missing from: " << asked.output;
    }
  }
  const Outcome none = RunTool("");
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.output.find("usage: tolvane-publish COMMAND"), std::string::npos);
  // Asking for help does not rescue an unknown command, unlike an unknown option of a known one.
  EXPECT_EQ(RunTool("generate --help").status, 2);
  const Outcome version = RunTool("--version");
  EXPECT_EQ(version.status, 0);
  // Pins the major version only, so a new minor version needs no change here.
  EXPECT_EQ(version.output.rfind("tolvane-publish 1.", 0), 0u) << version.output;
}

// The options a command's parser accepts (as it reports them when asked for help)
// are exactly the ones its usage names.
TEST(Usage, NamesExactlyTheOptionsEachParserAccepts) {
  for (const publish::Subcommand& command : publish::Subcommands()) {
    SCOPED_TRACE(command.name);
    std::set<std::string> accepted;
    try {
      // Called in this process, not through RunTool, because the set of accepted options travels
      // in the exception and is not visible in the program's output.
      command.run({"--help"});
      ADD_FAILURE() << "ran instead of asking for its usage";
    } catch (const publish::HelpRequested& help) {
      accepted = help.options();
    }
    std::set<std::string> named;
    const std::string synopsis = publish::Synopsis(command);
    // The group leaves out the two leading dashes, so --stop-flag gives stop-flag, the form in
    // which the parser's names are compared.
    const std::regex option("--([a-z0-9-]+)");
    // The iterator refers to the synopsis and the regex without copying them, so both are named
    // variables that outlive the loop. The default-constructed iterator marks the end.
    for (std::sregex_iterator it(synopsis.begin(), synopsis.end(), option), end; it != end; ++it) {
      named.insert((*it)[1]);
    }
    EXPECT_EQ(named, accepted);
  }
}

// Over the table: each option is in one group of its command, and the usage a
// publisher reads has a line for it with what it does, and fits the terminal.
TEST(Usage, EveryOptionHasItsLineOnce) {
  for (const publish::Subcommand& command : publish::Subcommands()) {
    SCOPED_TRACE(command.name);
    const std::string usage = publish::SubcommandUsage(command);
    // Shared by all groups of one command, so an option repeated in a second group is caught too;
    // insert reports false for a name already there.
    std::set<std::string> seen;
    for (const publish::OptionGroup& group : command.groups) {
      EXPECT_FALSE(group.options.empty());
      for (const publish::CommandOption& option : group.options) {
        EXPECT_TRUE(seen.insert(option.name).second) << "--" << option.name << " twice";
        EXPECT_FALSE(option.help.empty()) << "--" << option.name;
        // The option stands on a line of its own, followed by its value if it takes one: a name tz
        // with the value ZONE would need a line holding just --tz ZONE, indented by two spaces.
        const std::string line =
            "\n  --" + option.name + (option.value.empty() ? "" : " " + option.value) + "\n";
        EXPECT_NE(usage.find(line), std::string::npos) << line << " missing from:\n" << usage;
      }
    }
    std::size_t start = 0;
    // Walks the usage line by line; end - start is the length without the line break, so a line of
    // exactly 80 still passes.
    for (std::size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
      EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
    }
  }
}

}  // namespace
}  // namespace tolvane::testing
