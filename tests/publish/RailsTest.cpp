// The rails of tolvane-publish, each through the program as a publisher runs it:
// what clients would refuse or never take is refused before anything is written,
// in one line that says what to do. The stale serial against a live server and
// whole releases are in release-e2e.sh.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/publish/ReleaseTree.h"
#include "tests/publish/ToolRun.h"
#include "tools/publish/FileIo.h"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;

// A release folder with a customer's next build, a mapping and a release key.
struct Rails {
  Rails() {
    tree.AddFile("/Tessaline/readme.txt", "read me", Utc(2026, 12, 1, 6, 4, 6));
    tree.AddFile("/Tessaline/bin/a.exe", "MZ", Utc(2026, 7, 1, 6, 4, 6));
    tree.AddFile("/Tessaline/CompanyCode/C001/Quendro.exe", NextBuildSaying(u"1.4"),
                 Utc(2026, 7, 1, 6, 4, 6));
    // The temporary folder that holds the release folder; the mapping, the key pair and staging
    // output go here, outside what gen scans.
    work = tree.root() + "/..";
    key = NewReleaseKey(work + "/release-key");
    Mapping(
        "/Tessaline/ = C:\\Ombrix\\Tessaline\\\n/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\\n");
    // These are paths only: no list is written until a test runs gen, so a rail that refuses the
    // first gen can check that none exists.
    list = tree.root() + "/Tessaline/UpGradeList.Txt";
    customer = tree.root() + "/Tessaline/CompanyCode/C001";
  }

  void Mapping(const std::string& text) { publish::WriteFileBytes(work + "/mapping.txt", text); }
  // Passes neither a key nor --unsigned by itself; a caller that wants either puts it in the
  // options.
  Outcome Gen(const std::string& options) {
    return RunTool("gen " + tree.root() + " " + work + "/mapping.txt --tz UTC " + options);
  }
  Outcome Signed(const std::string& options = "") { return Gen("--key " + key + " " + options); }

  ReleaseTree tree;
  std::string work;
  std::string key;
  std::string list;
  std::string customer;
};

// One rail is a row of steps on a fresh Rails: before sets up the release and the change, run
// makes the tool refuse, leftAlone checks the files. The functions take everything through their
// parameter, as the table is built before any Rails exists.
struct Rail {
  const char* what;
  // Returns void because the ASSERT_EQ inside needs that. A failed ASSERT leaves only this
  // function; the loop over the rails still goes on to run.
  std::function<void(Rails&)> before;  // the release as it stood, and the change
  std::function<Outcome(Rails&)> run;
  const char* refusal;                    // in its one line
  std::function<bool(Rails&)> leftAlone;  // what must still hold after the refusal
};

std::string Read(const std::string& path) { return publish::ReadFileBytes(path); }

const Rail kRails[] = {
    {"an unsigned list where the last was signed",
     [](Rails& r) { ASSERT_EQ(r.Signed().status, 0); }, [](Rails& r) { return r.Gen(""); },
     "was signed", [](Rails& r) { return fs::exists(r.list + ".sig"); }},
    {"a serial below the last list's",
     [](Rails& r) {
       // The last list then has serial 7, so the lowest serial the refusal can offer is 8.
       ASSERT_EQ(r.Signed("--serial 7").status, 0);
       r.tree.AddFile("/Tessaline/new.txt", "new", Utc(2026, 12, 2, 6, 4, 6));
     },
     [](Rails& r) { return r.Signed("--serial 6"); }, "give --serial 8 or leave it out",
     [](Rails& r) { return Read(r.list).rfind("SERIAL 7\r\n", 0) == 0; }},
    {"the same serial for another list",
     [](Rails& r) {
       ASSERT_EQ(r.Signed("--serial 7").status, 0);
       r.tree.AddFile("/Tessaline/new.txt", "new", Utc(2026, 12, 2, 6, 4, 6));
     },
     [](Rails& r) { return r.Signed("--serial 7"); }, "serial 7 is not above 7",
     [](Rails& r) { return Read(r.list).find("new.txt") == std::string::npos; }},
    {"a next build whose version compares lower as text",
     [](Rails& r) {
       ASSERT_EQ(r.Signed().status, 0);
       // Text comparison goes character by character: 1.10 and 1.4 agree on the first two, then 1
       // sorts before 4, so 1.10 is taken as older although its last number is higher.
       publish::WriteFileBytes(r.customer + "/Quendro.exe", NextBuildSaying(u"1.10"));
     },
     [](Rails& r) { return r.Signed(); }, "version 1.10 does not compare newer than 1.4",
     [](Rails& r) {
       return Read(r.customer + "/vercheck.txt").find("Tolvane=1.4") != std::string::npos;
     }},
    {"a local folder outside the product folder",
     [](Rails& r) { r.Mapping("/Tessaline/ = C:\\Ombrix\\Tesaline\\\n"); },
     [](Rails& r) { return r.Signed(); }, "mapping.txt:1: C:\\Ombrix\\Tesaline\\ is outside",
     [](Rails& r) { return !fs::exists(r.list); }},
    {"sign-folder without a key", [](Rails& r) { ASSERT_EQ(r.Signed().status, 0); },
     [](Rails& r) { return RunTool("sign-folder " + r.customer); }, "--unsigned",
     [](Rails& r) { return fs::exists(r.customer + "/vercheck.txt.sig"); }},
    {"a stage refused half-way",
     [](Rails& r) {
       ASSERT_EQ(r.Signed().status, 0);
       // XX is as long as MZ, so the size still agrees with the list and the mismatch has to show
       // in something else.
       publish::WriteFileBytes(r.tree.HostPath("/Tessaline/bin/a.exe"), "XX");
     },
     [](Rails& r) { return RunTool("stage " + r.tree.root() + " " + r.work + "/staged"); },
     "does not match the list",
     [](Rails& r) {
       return !fs::exists(r.work + "/staged") && !fs::exists(r.work + "/staged.partial") &&
              !fs::exists(r.work + "/staged.lftp");
     }},
    {"a keyed project whose private key is elsewhere",
     [](Rails& r) {
       // The project names only the public key, so gen knows that the release is meant to be
       // signed but has nothing to sign with. It must refuse and not fall back to an unsigned
       // list.
       publish::WriteFileBytes(r.work + "/p.toml",
                               "[release]\nfolder = \"release\"\nmapping = \"mapping.txt\"\n"
                               "zone = UTC\n[keys]\npublic = \"release-key.pub.pem\"\n");
       fs::rename(r.tree.root(), r.work + "/release");
     },
     [](Rails& r) { return RunTool("gen --project " + r.work + "/p.toml"); }, "--unsigned",
     [](Rails& r) { return !fs::exists(r.work + "/release/Tessaline/UpGradeList.Txt"); }},
};

TEST(Rails, EachRefusesInOneLineAndLeavesTheReleaseAsItWas) {
  for (const Rail& rail : kRails) {
    SCOPED_TRACE(rail.what);
    // Built anew for each rail, so the serials, signatures and changed files of one do not reach
    // the next.
    Rails fresh;
    rail.before(fresh);
    const Outcome refused = rail.run(fresh);
    // The tool ends with 2 when it refuses; a verify that cannot connect ends with 1, as a test
    // below expects.
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find(rail.refusal), std::string::npos) << refused.output;
    EXPECT_TRUE(rail.leftAlone(fresh)) << refused.output;
  }
}

// What the rails let through: the next serial chosen, a newer version, forward slashes taken as
// clients need them, a folder outside the product folder when said so, unsigned when said so.
TEST(Rails, LetThroughWhatClientsTake) {
  Rails r;
  auto& tree = r.tree;
  auto& customer = r.customer;
  auto& list = r.list;
  const auto Signed = [&r](const std::string& options = "") { return r.Signed(options); };
  const auto Gen = [&r](const std::string& options) { return r.Gen(options); };
  const auto Mapping = [&r](const std::string& text) { r.Mapping(text); };
  ASSERT_EQ(Signed("--serial 4").status, 0);
  tree.AddFile("/Tessaline/new.txt", "new", Utc(2026, 12, 2, 6, 4, 6));
  publish::WriteFileBytes(customer + "/Quendro.exe", NextBuildSaying(u"1.5"));
  // No --serial is given, so gen adds one to the published 4.
  const Outcome next = Signed();
  ASSERT_EQ(next.status, 0) << next.output;
  EXPECT_EQ(Read(list).rfind("SERIAL 5\r\n", 0), 0u) << Read(list);
  EXPECT_NE(Read(customer + "/vercheck.txt").find("Tolvane=1.5"), std::string::npos);

  // The bin line also lacks its closing slash; the list must end that CPATH in a backslash all the
  // same.
  Mapping(
      "DFILE C:/Ombrix/Tessaline/*.tmp\n/Tessaline/ = C:/Ombrix/Tessaline/\n"
      "/Tessaline/bin/ = C:/Ombrix/Tessaline/bin\n");
  ASSERT_EQ(Signed().status, 0);
  const std::string text = Read(list);
  EXPECT_NE(text.find("CPATH C:\\Ombrix\\Tessaline\\bin\\\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DFILE C:\\Ombrix\\Tessaline\\*.tmp\r\n"), std::string::npos) << text;
  for (const std::string& line : ListLines(text)) {
    // SPATH lines are left out since server paths keep their forward slashes.
    if (line.rfind("CPATH", 0) == 0 || line.rfind("DFILE", 0) == 0) {
      EXPECT_EQ(line.find('/'), std::string::npos) << line;
    }
  }

  Mapping("/Tessaline/ = D:\\Elsewhere\\\n");
  EXPECT_EQ(Signed("--outside-product").status, 0);
  // The last list was signed, so without --unsigned this would be refused as in the first rail.
  // With it the old signature file has to go too, or it would stand beside a list it was not made
  // for.
  const Outcome unsignedGen = Gen("--unsigned --outside-product");
  EXPECT_EQ(unsignedGen.status, 0) << unsignedGen.output;
  EXPECT_FALSE(fs::exists(list + ".sig"));
}

// The project file is read strictly: each fault names its line.
TEST(ReleaseProjectFile, RefusesWhatItDoesNotKnowNamingTheLine) {
  // A refusal that begins with a colon gives the line, which the tool prints after the file name.
  // A key that is missing has no line of its own, so the last two cases name the section alone.
  const struct {
    const char* text;
    const char* refusal;
  } cases[] = {
      {"[release]\nfolder = r\nmaping = m\n", ":3: [release] has no key 'maping'"},
      {"folder = r\n", ":1: folder outside a section"},
      {"[releases]\n", ":1: no section [releases]"},
      {"[release]\nfolder = r\nfolder = s\n", ":3: folder is given already on line 2"},
      {"[release]\nfolder = \"r\n", ":2: folder: not a value"},
      {"[release]\noutside-product = yes\n", ":2: outside-product takes true or false"},
      {"[customers]\ncodes = C001\n", ":2: codes takes a list"},
      {"[release]\nfolder = r\nmapping = m\n", "[release] needs zone"},
      {"[release]\nfolder = r\nmapping = m\nzone = UTC\n[ftp]\nuser = u\n", "[ftp] needs url"},
  };
  TempFolder folder;
  const std::string file = folder.path() + "/p.toml";
  for (const auto& c : cases) {
    publish::WriteFileBytes(file, c.text);
    const Outcome outcome = RunTool("release " + file);
    EXPECT_EQ(outcome.status, 2) << c.text;
    EXPECT_NE(outcome.output.find(c.refusal), std::string::npos) << c.text << outcome.output;
  }
}

// --project fills in what the command line leaves out, and no more: an option
// given wins, and a one-of group given in another spelling is left alone.
TEST(ReleaseProjectFile, FillsInOnlyWhatIsNotGiven) {
  TempFolder folder;
  const std::string file = folder.path() + "/p.toml";
  publish::WriteFileBytes(file,
                          "[release]\nfolder = \"rel\"\nmapping = \"map.txt\"\nzone = UTC\n"
                          "[ftp]\nurl = \"ftp://127.0.0.1:1\"\nuser = pub\n"
                          "password-file = \"pw.txt\"\n");
  // Nothing listens on port 1: the refusal shows what verify was given.
  const Outcome verify = RunTool("verify --project " + file + " --password x");
  // Status 1 and the address in the output show that the url came from the project and that a
  // connection was tried.
  EXPECT_EQ(verify.status, 1) << verify.output;
  EXPECT_NE(verify.output.find("cannot connect to 127.0.0.1"), std::string::npos) << verify.output;
  // --password and password-file are two spellings of one choice; as one is given, the project's
  // is not added.
  EXPECT_EQ(verify.output.find("pw.txt"), std::string::npos) << "--password-file was added too";
  const Outcome gen = RunTool("gen --project " + file + " --tz Nowhere/Zone");
  // The project says UTC; the unknown zone turning up in the message shows that --tz won.
  EXPECT_NE(gen.output.find("Nowhere/Zone"), std::string::npos) << gen.output;
}

}  // namespace
}  // namespace tolvane::testing
