// stage: the server's tree laid out from a release and its list.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/publish/ReleaseTree.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Stage.h"
#include "tools/publish/TimeFormat.h"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;

class Stage : public ::testing::Test {
 protected:
  Stage() {
    const std::int64_t t = Utc(2026, 12, 1, 6, 0, 0);
    tree.AddFile("/Tessaline/readme.txt", "read me", t);
    // 안내.txt: on the server under its CP949 bytes, as Korean clients ask for it.
    tree.AddFile("/Tessaline/bin/\xEC\x95\x88\xEB\x82\xB4.txt", "guide", t);
    tree.AddFile("/Tessaline/CompanyCode/C001/vercheck.txt", "Tolvane=1.4\r\n", t);
    tree.AddFile("/Tessaline/CompanyCode/C001/Quendro.exe", "MZ", t);
    tree.AddFile("/Tessaline/CompanyCode/C001/mark.png", "PNG", t);
    tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
    tree.Map("/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\");
    options.release = tree.root();
    options.list = tree.root() + "/Tessaline/UpGradeList.Txt";
    options.out = tree.root() + "/../out";
    options.codePage = 949;
  }

  void Generate() {
    publish::ListOptions list;
    list.timeFormat = publish::TimeFormatNamed("ko-KR");
    list.codePage = 949;
    publish::WriteFileBytes(options.list, tree.Generate("Asia/Seoul", list).text);
  }

  bool Staged(const std::string& path) const { return fs::exists(options.out + path); }

  ReleaseTree tree;
  publish::StageOptions options;
};

TEST_F(Stage, FilesUnderTheirClientBytesCustomerFolderEverywhereListLast) {
  Generate();
  const publish::StagedRelease staged = publish::StageRelease(options);
  EXPECT_TRUE(Staged("/Tessaline/readme.txt"));
  EXPECT_TRUE(Staged("/Tessaline/bin/\xBE\xC8\xB3\xBB.txt"));
  EXPECT_FALSE(Staged("/Tessaline/bin/\xEC\x95\x88\xEB\x82\xB4.txt"));
  for (const char* place : {"/Tessaline/CompanyCode/C001/", "/Tessaline/bin/CompanyCode/C001/"}) {
    for (const char* name : {"vercheck.txt", "Quendro.exe", "mark.png"}) {
      EXPECT_TRUE(Staged(std::string(place) + name)) << place << name;
    }
  }
  EXPECT_TRUE(Staged("/Tessaline/UpGradeList.Txt"));

  std::vector<std::string> titles;
  for (const auto& step : staged.order) titles.push_back(step.title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"the files the list names", "the other customer files",
                                      "the next updater builds and their signatures",
                                      "the version files", "last: the list and its signature"}));
  const std::string script = publish::LftpScript(staged, options.out);
  EXPECT_LT(script.find("vercheck.txt"), script.find("UpGradeList.Txt.new"));
  EXPECT_LT(script.find("Quendro.exe"), script.find("vercheck.txt"));
  EXPECT_NE(script.find("mv \"/Tessaline/UpGradeList.Txt.new\" \"/Tessaline/UpGradeList.Txt\""),
            std::string::npos);
}

TEST_F(Stage, RefusesAReleaseThatNoLongerMatchesItsList) {
  Generate();
  tree.AddFile("/Tessaline/readme.txt", "read me, changed after gen", Utc(2026, 12, 2, 0, 0, 0));
  try {
    publish::StageRelease(options);
    FAIL() << "staged";
  } catch (const publish::PublishError& e) {
    EXPECT_NE(std::string(e.what()).find("/Tessaline/readme.txt: 26 bytes, the list says 7"),
              std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(Staged("/Tessaline/UpGradeList.Txt"));
}

TEST_F(Stage, RefusesAFolderThatIsNotEmptyAndACustomerThatIsNotThere) {
  Generate();
  options.companies = {"C002"};
  EXPECT_THROW(publish::StageRelease(options), publish::PublishError);
  options.companies = {};
  fs::create_directories(options.out);
  publish::WriteFileBytes(options.out + "/left-over", "x");
  EXPECT_THROW(publish::StageRelease(options), publish::PublishError);
}

}  // namespace
}  // namespace tolvane::testing
