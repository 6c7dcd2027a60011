// A release as a publisher makes it for each named form of the clients' time:
// gen with the form, then stage, plan and verify (against pyftpdlib on
// 127.0.70.x, as root) with no format options at all, since the manifest records
// the form. What gen wrote must be what a client of that locale reads, by the
// client's own code; an option that contradicts the manifest is reported, and a
// manifest of an older release, which records no form, still works with options.

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>

#include "platform/DosStamp.h"
#include "platform/Locale.h"
#include "tests/publish/ReleaseTree.h"
#include "tests/publish/ToolRun.h"
#include "tools/publish/FileIo.h"
#include "update/FreshnessCheck.h"
#include "update/UpgradeList.h"

#ifndef FTP_SERVER_SCRIPT
#error "FTP_SERVER_SCRIPT must name tests/ftpservers/ftp-server"
#endif

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;

struct Form {
  const char* what;
  const char* genOptions;  // how the publisher tells gen the clients' time format
  // The time words a client machine of that locale has (CP949 bytes for Korean).
  const char* amWord;
  const char* pmWord;
  const char* described;      // how the tools name the form in their notes
  const char* contradicting;  // an option that disagrees with the manifest
};

const Form kForms[] = {
    {"24_hour", "", "AM", "PM", "H:mm:ss, code page 1252", "--time-format en-US"},
    {"en_US", "--time-format en-US", "AM", "PM", "en-US (h:mm:ss tt, AM/PM), code page 1252",
     "--time-format H:mm:ss"},
    {"ko_KR", "--time-format ko-KR", "\xBF\xC0\xC0\xFC", "\xBF\xC0\xC8\xC4",
     "ko-KR (tt h:mm:ss, \xEC\x98\xA4\xEC\xA0\x84/\xEC\x98\xA4\xED\x9B\x84), code page 949",
     "--time-format en-US"},
    {"pattern_with_words", "--time-format 'tt hh:mm:ss' --am-word vorm. --pm-word nachm.", "vorm.",
     "nachm.", "tt hh:mm:ss (vorm./nachm.), code page 1252", "--pm-word PM"},
};

// Files stamped in the afternoon, the morning and at noon in Seoul (UTC+9, no
// daylight saving), with each one's wall-clock time there.
struct Stamped {
  const char* serverPath;
  std::int64_t utc;
  platform::DosStampFields seoul;
};

const Stamped kFiles[] = {
    {"/Tessaline/readme.txt", Utc(2026, 12, 1, 14, 59, 58), {2026, 12, 1, 23, 59, 58}},
    {"/Tessaline/bin/Halvenor.exe", Utc(2026, 7, 1, 21, 4, 6), {2026, 7, 2, 6, 4, 6}},
    {"/Tessaline/bin/skin.dat", Utc(2026, 3, 2, 3, 0, 0), {2026, 3, 2, 12, 0, 0}},
};

bool Has(const Outcome& outcome, const std::string& text) {
  return outcome.output.find(text) != std::string::npos;
}

class ListForm : public ::testing::TestWithParam<Form> {
 protected:
  ListForm() {
    for (const Stamped& file : kFiles) tree.AddFile(file.serverPath, file.serverPath, file.utc);
    tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
    tree.Map("/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\");
    work = tree.root() + "/..";
    publish::WriteFileBytes(work + "/mapping.txt", tree.mappingText());
    list = tree.root() + "/Tessaline/UpGradeList.Txt";
    manifest = list + ".manifest";
    publish::WriteFileBytes(work + "/empty-installation.txt", "");
  }

  std::string GenOptions() const { return std::string("--tz Asia/Seoul ") + GetParam().genOptions; }

  // Each FILE row read as a client of the form reads it: the date-time it compares
  // with the file's stamp, which must be the stamp the file's instant has in Seoul.
  void ExpectClientReadsEveryStamp() const {
    platform::TimeWords words;
    words.amWord = GetParam().amWord;
    words.pmWord = GetParam().pmWord;
    std::map<std::string, platform::DosStampFields> expected;
    for (const Stamped& file : kFiles) {
      expected[fs::path(file.serverPath).filename().string()] = file.seoul;
    }
    int rows = 0;
    for (const std::string& line : ListLines(publish::ReadFileBytes(list))) {
      const update::ListCommand command = update::SplitCommand(line);
      if (command.keyword != update::Keyword::kFile) continue;
      const update::FileFields fields = update::SplitFileFields(command.operand);
      ASSERT_EQ(expected.count(fields.name), 1u) << line;
      const auto stamp = platform::PackDosStamp(expected[fields.name]);
      ASSERT_TRUE(stamp);
      EXPECT_EQ(update::ListedDateTime(fields.date, fields.time, words),
                update::StampDateTime(*stamp))
          << line;
      ++rows;
    }
    EXPECT_EQ(rows, 3);
  }

  ReleaseTree tree;
  std::string work;
  std::string list;
  std::string manifest;
};

// The same release served by pyftpdlib from `folder` for the duration.
class Server {
 public:
  Server(const std::string& address, const std::string& folder, const std::string& state)
      : state_(state) {
    fs::permissions(folder + "/..", fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    started_ = std::system((std::string(FTP_SERVER_SCRIPT) + " start pyftpdlib " + address + " " +
                            folder + " " + state + " >/dev/null")
                               .c_str()) == 0;
  }
  ~Server() {
    if (started_) std::system((std::string(FTP_SERVER_SCRIPT) + " stop " + state_).c_str());
  }
  bool started() const { return started_; }

 private:
  std::string state_;
  bool started_ = false;
};

int NextHost() {
  static int host = 150;
  return host++;
}

TEST_P(ListForm, GenThenStagePlanAndVerifyWithoutFormatOptions) {
  if (::geteuid() != 0) GTEST_SKIP() << "a real FTP server needs root for port 21";
  const Outcome gen = RunTool("gen " + tree.root() + " " + work + "/mapping.txt " + GenOptions());
  ASSERT_EQ(gen.status, 0) << gen.output;
  ExpectClientReadsEveryStamp();
  const std::string recorded = publish::ReadFileBytes(manifest);
  EXPECT_NE(recorded.find("#:time-zone=Asia/Seoul\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("#:signed=no\n"), std::string::npos) << recorded;

  const std::string staged = work + "/staged";
  const Outcome stage = RunTool("stage " + tree.root() + " " + staged);
  ASSERT_EQ(stage.status, 0) << stage.output;
  EXPECT_TRUE(Has(stage, "note: reading " + list + " as " + GetParam().described)) << stage.output;
  EXPECT_EQ(publish::ReadFileBytes(staged + "/Tessaline/UpGradeList.Txt.manifest"), recorded);

  // The client's own interpreter over an installation holding every file as the
  // manifest lists it finds them all current; over an empty one it fetches them all.
  const Outcome current = RunTool("plan " + list + " --listing " + manifest);
  EXPECT_EQ(current.status, 0) << current.output;
  EXPECT_TRUE(Has(current, "Files fetched: 0\n")) << current.output;
  const Outcome empty = RunTool("plan " + list + " --listing " + work + "/empty-installation.txt");
  EXPECT_EQ(empty.status, 0) << empty.output;
  EXPECT_TRUE(Has(empty, "Files fetched: 3\n")) << empty.output;

  const std::string address = "127.0.70." + std::to_string(NextHost());
  const Server server(address, staged, work + "/state");
  ASSERT_TRUE(server.started());
  const std::string login = "verify ftp://" + address + " --user tolvane --password sample-only";
  const Outcome verify = RunTool(login);
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_TRUE(Has(verify, "note: reading the live list as " + std::string(GetParam().described) +
                              " (the server's UpGradeList.Txt.manifest)"))
      << verify.output;
  EXPECT_TRUE(Has(verify, "0 errors")) << verify.output;

  // An option that contradicts the manifest wins, and says so.
  for (const std::string& command :
       {"plan " + list + " --listing " + manifest, "lint " + list, login}) {
    const Outcome contradicted = RunTool(command + " " + GetParam().contradicting);
    EXPECT_TRUE(Has(contradicted, "note: the command line reads times as "))
        << command << ": " << contradicted.output;
  }
}

TEST_P(ListForm, AManifestOfAnOlderReleaseWorksWithOptions) {
  ASSERT_EQ(RunTool("gen " + tree.root() + " " + work + "/mapping.txt " + GenOptions()).status, 0);
  // An older release's manifest: the files alone, none of the "#:" fields.
  std::string older;
  const std::string recorded = publish::ReadFileBytes(manifest);
  for (std::size_t start = 0, end; start < recorded.size(); start = end + 1) {
    end = recorded.find('\n', start);
    if (recorded.compare(start, 2, "#:") != 0) older += recorded.substr(start, end + 1 - start);
  }
  ASSERT_EQ(older.find("\n#:"), std::string::npos);
  publish::WriteFileBytes(manifest, older);

  const Outcome plan = RunTool("plan " + list + " --listing " + manifest + " " + GenOptions());
  EXPECT_EQ(plan.status, 0) << plan.output;
  EXPECT_TRUE(Has(plan, "Files fetched: 0\n")) << plan.output;
  EXPECT_TRUE(Has(plan, manifest + " is from an older release")) << plan.output;
  const Outcome stage =
      RunTool("stage " + tree.root() + " " + work + "/staged " + GetParam().genOptions);
  EXPECT_EQ(stage.status, 0) << stage.output;
  // Without --tz nothing says where the clients are.
  EXPECT_EQ(RunTool("plan " + list + " --listing " + manifest).status, 2);
}

INSTANTIATE_TEST_SUITE_P(Forms, ListForm, ::testing::ValuesIn(kForms),
                         [](const auto& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace tolvane::testing
