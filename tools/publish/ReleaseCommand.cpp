// release: one release from a project file: the live state read, then diff, gen,
// stage, the upload and verify, stopping at the first problem with what to do.
// Every step is the command of the same name, so each can also be run alone with
// --project.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "net/BlockingFtpClient.h"
#include "net/HttpSession.h"
#include "net/WebAddress.h"
#include "platform/curl/CurlHttpClient.h"
#include "tools/publish/Arguments.h"
#include "tools/publish/ClientLocale.h"
#include "tools/publish/Commands.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/ListWriter.h"
#include "tools/publish/Manifest.h"
#include "tools/publish/ProjectDefaults.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Rails.h"
#include "tools/publish/ReleaseDiff.h"
#include "tools/publish/ReleaseProject.h"
#include "tools/publish/ReleaseScan.h"
#include "tools/publish/Subcommands.h"
#include "tools/publish/VerifyReasons.h"
#include "tools/publish/ZoneClock.h"
#include "update/ListFetch.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"

namespace tolvane::publish {

namespace {

namespace fs = std::filesystem;

// What clients last took, as far as it can be read.
struct LiveState {
  std::uint64_t serial = 0;
  std::string serialFrom = "no earlier release";
  bool isSigned = false;
  std::string signedFrom;
};

void Take(LiveState& live, std::uint64_t serial, bool isSigned, const std::string& where) {
  // The first place that holds the highest serial names it: the live lists come first.
  if (serial > live.serial) {
    live.serial = serial;
    live.serialFrom = where;
  }
  if (isSigned && !live.isSigned) {
    live.isSigned = true;
    live.signedFrom = where;
  }
}

std::string PasswordOf(const ProjectServer& server) {
  if (server.passwordFile.empty()) return "";
  std::string password = ReadFileBytes(server.passwordFile);
  const std::size_t end = password.find_first_of("\r\n");
  if (end != std::string::npos) password.erase(end);
  return password;
}

std::unique_ptr<net::FtpSession> SessionFor(const ProjectServer& server, bool web) {
  if (web) {
    const std::string authority = server.cacert;
    return std::make_unique<net::HttpSession>(
        [authority](const platform::HttpWaits& waits) {
          return std::make_unique<platform::CurlHttpClient>(waits, authority);
        },
        [] {}, [] { return false; });
  }
  std::uint16_t port = 21;
  const std::string host = server.url.substr(std::string("ftp://").size());
  if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
    port = static_cast<std::uint16_t>(IntegerValue("port", host.substr(colon + 1)));
  }
  return std::make_unique<net::BlockingFtpClient>([] {}, port);
}

std::string FtpHost(const std::string& url) {
  std::string host = url.substr(std::string("ftp://").size());
  if (!host.empty() && host.back() == '/') host.pop_back();
  return host.substr(0, host.rfind(':'));
}

// The live list's serial and signature on one server. A server that cannot be
// reached or refuses the login stops the release; a server without a list yet
// (the first release) has serial 0.
void ReadLiveServer(const ProjectServer& server, const std::string& url, bool web,
                    LiveState& live) {
  const std::unique_ptr<net::FtpSession> session = SessionFor(server, web);
  const std::string user = !server.user.empty() ? server.user : (web ? "" : "anonymous");
  const std::string password =
      !server.passwordFile.empty() ? PasswordOf(server) : (web ? "" : "anonymous@");
  try {
    session->Connect(web ? url : FtpHost(server.url), user, password);
  } catch (const std::exception& e) {
    throw PublishError("cannot read the live release at " + url + ": " + e.what() +
                       "; correct the server in the project");
  }
  FetchedFile list;
  try {
    session->ChangeDir(update::kServerProductFolder);
    list = FetchSaying(*session, update::kServerUpgradeList,
                       static_cast<std::size_t>(update::kMaxListSize));
  } catch (const std::exception& e) {
    list.failure = e.what();
  }
  if (!list.bytes) {
    const bool none = !web || list.failure.find("status 404") != std::string::npos;
    if (!none) {
      const std::string advice = FailureAdvice(list.failure);
      session->Quit();
      throw PublishError("cannot read the live list at " + url + " (" + list.failure + ")" +
                         (advice.empty() ? "" : ": " + advice));
    }
    std::printf("note: %s has no list yet (%s): a first release\n", url.c_str(),
                list.failure.c_str());
  } else {
    const bool isSigned =
        FetchSaying(*session, update::SignatureName(update::kServerUpgradeList), 4096)
            .bytes.has_value();
    Take(live, SerialOfList(*list.bytes), isSigned, "the live list at " + url);
  }
  session->Quit();
}

// gen's command line from the project, for this release.
CommandArgs GenArguments(const ReleaseProject& project, const std::optional<std::uint64_t>& serial,
                         bool unsignedAllowed) {
  CommandArgs args = ProjectArguments("gen", project);
  if (serial) {
    args.push_back("--serial");
    args.push_back(std::to_string(*serial));
  }
  if (unsignedAllowed) args.push_back("--unsigned");
  return args;
}

// What the release folder holds against the last release: the dropped files' DFILE
// rows go into the mapping (clients keep such files otherwise; later releases keep
// the rows for clients that skip one), and changed files whose size and stamp did
// not change have their stamps moved on, so that clients fetch them.
void DiffAgainstLast(const ReleaseProject& project, const CommandArgs& genArgs) {
  const std::string lastManifest = ManifestBeside(ReleaseListPath(project.staged));
  if (!fs::is_regular_file(lastManifest)) {
    std::printf("diff: no earlier release in %s: nothing to compare\n", project.staged.c_str());
    return;
  }
  const Manifest before = ParseManifest(ReadFileBytes(lastManifest), lastManifest);
  const Arguments args = ArgumentsFor("gen", genArgs);
  const ZoneClock zone(args.Required("tz"));
  const ClientLocale locale = ClientLocaleFrom(args);
  const FolderMapping mapping = ParseFolderMapping(ReadFileBytes(project.mapping), project.mapping);
  ListOptions options;
  options.timeFormat = locale.format;
  options.codePage = locale.codePage;
  const GeneratedList now =
      GenerateList(ScanRelease(project.folder, mapping), mapping, zone, options);
  const ReleaseDiff diff = DiffManifests(before.entries, now.manifest);
  std::printf("diff: %zu added, %zu changed, %zu removed since the last release\n",
              diff.added.size(), diff.changed.size(), diff.removed.size());
  if (!diff.unseen.empty()) {
    BumpStamps(project.folder, diff.unseen);
    for (const ManifestEntry& e : diff.unseen) {
      std::printf("diff: %s changed but kept its size and stamp: stamp moved two seconds on\n",
                  e.serverPath.c_str());
    }
  }
  std::string mappingText = ReadFileBytes(project.mapping);
  std::string added;
  for (const ManifestEntry& e : diff.removed) {
    const std::string row = DfileRows({e});
    if (mappingText.find(row) != std::string::npos) continue;
    added += row;
    std::printf("diff: %s was removed: added to %s as %s", e.serverPath.c_str(),
                project.mapping.c_str(), row.c_str());
  }
  if (!added.empty()) {
    if (!mappingText.empty() && mappingText.back() != '\n') mappingText += "\n";
    WriteFileBytes(project.mapping, mappingText + added);
  }
}

std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

void RunOrStop(const std::string& command, const std::string& step, const std::string& fix) {
  std::fflush(stdout);
  const int status = std::system(command.c_str());
  if (status != 0) throw PublishError(step + " failed (see above): " + fix);
}

void UploadFtp(const ProjectServer& server, const std::string& script) {
  std::string command = "lftp";
  if (!server.user.empty()) {
    // The password goes through the environment, never on a command line.
    ::setenv("LFTP_PASSWORD", PasswordOf(server).c_str(), 1);
    command += " --env-password -u " + ShellWord(server.user);
  }
  command += " " + ShellWord(server.url) + " -e " + ShellWord("source " + script + "; quit");
  std::printf("upload: %s\n", server.url.c_str());
  RunOrStop(command, "the upload to " + server.url,
            "the list goes up last, so clients still take the previous release; correct the "
            "server or its login and run release again");
  ::unsetenv("LFTP_PASSWORD");
}

void UploadWeb(const ReleaseProject& project, const std::string& script) {
  const std::string destination = project.WebDestination();
  if (destination.empty()) {
    throw PublishError(
        "[web] has no destination: add destination = \"/var/www/...\" (or an "
        "object store address with upload = \"aws s3 cp\")");
  }
  const std::string upload =
      project.web->upload.empty() ? std::string("install -D -m 644") : project.web->upload;
  std::printf("upload: %s\n", destination.c_str());
  RunOrStop(
      "UPLOAD=" + ShellWord(upload) + " sh " + ShellWord(script) + " " + ShellWord(destination),
      "the upload to " + destination,
      "the list goes up last, so clients still take the previous release; correct [web] "
      "upload or destination and run release again");
}

void VerifyLive(const ReleaseProject& project, const ProjectServer& server,
                const std::string& url) {
  std::vector<std::string> customers = project.customers;
  if (customers.empty()) customers.push_back("");
  for (const std::string& code : customers) {
    CommandArgs args = {url, "--deep"};
    const auto add = [&](const char* option, const std::string& value) {
      if (value.empty()) return;
      args.push_back(option);
      args.push_back(value);
    };
    add("--user", server.user);
    add("--password-file", server.passwordFile);
    add("--cacert", server.cacert);
    add("--company", code);
    add("--key", project.publicKey.value_or(""));
    std::printf("verify: %s%s\n", url.c_str(), code.empty() ? "" : (" for " + code).c_str());
    std::fflush(stdout);
    if (VerifyCommand(args) != 0) {
      throw PublishError("verify found errors at " + url +
                         " (above): clients see them now; correct them and run release again");
    }
  }
}

void ReplaceFolder(const std::string& from, const std::string& to) {
  fs::remove_all(to + ".previous");
  if (fs::exists(to)) fs::rename(to, to + ".previous");
  fs::rename(from, to);
}

}  // namespace

int ReleaseCommand(const CommandArgs& commandArgs) {
  const Arguments args = ArgumentsFor("release", commandArgs);
  args.ExpectPositional(1, 1);
  const ReleaseProject project = LoadReleaseProject(args.Positional()[0]);
  const bool unsignedAllowed = args.Flag("unsigned");
  std::optional<std::uint64_t> givenSerial;
  if (const auto serial = args.Value("serial")) {
    givenSerial = update::ParseSerial(*serial);
    if (!givenSerial) throw UsageError("--serial takes a decimal number of up to 19 digits");
  }

  // What clients took last: the live lists, the last staged release, the last gen.
  LiveState live;
  if (project.ftp) ReadLiveServer(*project.ftp, project.ftp->url, false, live);
  if (project.web) ReadLiveServer(*project.web, project.WebUrl(), true, live);
  const std::string stagedList = ReleaseListPath(project.staged);
  const PreviousList staged = ReadPreviousList(stagedList, ManifestBeside(stagedList));
  Take(live, staged.serial, staged.isSigned, "the last staged release " + stagedList);
  const std::string madeList = ReleaseListPath(project.folder);
  const PreviousList made = ReadPreviousList(madeList, ManifestBeside(madeList));
  Take(live, made.serial, false, "the last list gen wrote, " + madeList);

  const bool signing = project.privateKey.has_value();
  if (live.isSigned) {
    RequireSigning(signing, live.signedFrom + " is signed", unsignedAllowed);
  } else if (project.Keyed()) {
    RequireSigning(signing, project.file + " names a release key", unsignedAllowed);
  }
  std::optional<std::uint64_t> serial;
  if (signing) serial = NextSerial(givenSerial, live.serial, live.serialFrom);
  if (serial) std::printf("serial %llu\n", static_cast<unsigned long long>(*serial));

  const CommandArgs genArgs = GenArguments(project, serial, unsignedAllowed);
  DiffAgainstLast(project, genArgs);
  std::fflush(stdout);
  if (GenCommand(genArgs) != 0) throw PublishError("gen failed (above); nothing was staged");

  // Staged beside the last release, which stays until this one is live.
  const std::string next = project.staged + ".next";
  const std::string nextWeb = project.staged + ".next-web";
  for (const std::string& folder : {next, nextWeb}) {
    fs::remove_all(folder);
    fs::remove(folder + ".lftp");
    fs::remove(folder + ".upload.sh");
  }
  const bool ftpStaged = project.ftp || !project.web;
  if (ftpStaged && StageCommand({project.folder, next}) != 0) {
    throw PublishError("stage failed (above); nothing was uploaded");
  }
  if (project.web && StageCommand({project.folder, nextWeb, "--http"}) != 0) {
    throw PublishError("stage failed (above); nothing was uploaded");
  }

  if (project.ftp) UploadFtp(*project.ftp, next + ".lftp");
  if (project.web) UploadWeb(project, nextWeb + ".upload.sh");
  if (project.ftp) VerifyLive(project, *project.ftp, project.ftp->url);
  if (project.web) VerifyLive(project, *project.web, project.WebUrl());

  // The release is live: it becomes the last one the next release is compared with.
  if (ftpStaged) {
    ReplaceFolder(next, project.staged);
    fs::remove(next + ".lftp");
    fs::remove_all(nextWeb);
  } else {
    ReplaceFolder(nextWeb, project.staged);
  }
  fs::remove(nextWeb + ".upload.sh");
  std::printf("released%s%s\n",
              serial ? (" serial " + std::to_string(*serial)).c_str() : " unsigned",
              project.ftp || project.web ? " and verified live" : " (staged only: no server)");
  return 0;
}

}  // namespace tolvane::publish
