/*
 * Takes a release through its last steps: learning what clients may already have, staging,
 * uploading, verifying and keeping the result as history. The readers gather the highest serial
 * and whether a signed list is out into one LiveState, from the servers and from lists on disk;
 * RequireSigningFor judges by it, so they must run first. PublishToChannel then does the release
 * itself through the stage and verify commands and the upload scripts. A failed step throws
 * PublishError and so stops the ones after it, which keeps the channel's last staged release in
 * place until verify has passed.
 */
#include "tools/publish/ReleaseSteps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "net/BlockingFtpClient.h"
#include "net/HttpSession.h"
#include "platform/curl/CurlHttpClient.h"
#include "tools/publish/Arguments.h"
#include "tools/publish/ChannelSession.h"
#include "tools/publish/Commands.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/Manifest.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Rails.h"
#include "tools/publish/ReleaseScan.h"
#include "tools/publish/Stage.h"
#include "tools/publish/VerifyReasons.h"
#include "update/ListFetch.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"

namespace tolvane::publish {

namespace {

namespace fs = std::filesystem;

// Only the first line counts, so the line end an editor adds does not become part of the password.
// Blanks are kept.
std::string PasswordOf(const ProjectServer& server) {
  if (server.passwordFile.empty()) return "";
  std::string password = ReadFileBytes(server.passwordFile);
  const std::size_t end = password.find_first_of("\r\n");
  if (end != std::string::npos) password.erase(end);
  return password;
}

// Gives a session that is not connected yet. Over the web the channel is already part of the url
// and is not used here; FTP connects to a bare host, so the channel's folder has to be applied by
// wrapping the session.
std::unique_ptr<net::ServerSession> SessionFor(const ProjectServer& server, bool web,
                                               const std::string& channel) {
  if (web) {
    // Copied into the factory below, which the session can call after this function has returned.
    const std::string authority = server.cacert;
    return std::make_unique<net::HttpSession>(
        [authority](const platform::HttpWaits& waits) {
          return std::make_unique<platform::CurlHttpClient>(waits, authority);
        },
        [] {}, [] { return false; });
  }
  std::uint16_t port = 21;
  std::string host = server.url.substr(std::string("ftp://").size());
  if (!host.empty() && host.back() == '/') host.pop_back();
  if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
    port = static_cast<std::uint16_t>(IntegerValue("port", host.substr(colon + 1)));
  }
  return ForChannelFolder(std::make_unique<net::BlockingFtpClient>(
                              [] {}, port, net::SessionLimits{}, net::EmptyCredentials::kRefused),
                          channel);
}

std::string FtpHost(const std::string& url) {
  std::string host = url.substr(std::string("ftp://").size());
  if (!host.empty() && host.back() == '/') host.pop_back();
  // Without a port rfind gives npos, and substr then keeps the whole host.
  return host.substr(0, host.rfind(':'));
}

// The live list's serial and signature on one server.
void ReadLiveServer(const ProjectServer& server, const std::string& url, bool web,
                    const std::string& channel, LiveState& live) {
  const std::unique_ptr<net::ServerSession> session = SessionFor(server, web, channel);
  // FTP needs some login, so an empty user becomes anonymous; over the web empty means that no
  // login is sent.
  const std::string user = !server.user.empty() ? server.user : (web ? "" : "anonymous");
  const std::string password =
      !server.passwordFile.empty() ? PasswordOf(server) : (web ? "" : "anonymous@");
  // A server that cannot be reached ends the run. Going on would choose the next serial without
  // knowing the live one.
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
    // A missing product folder and a missing list end up the same way: no bytes and a reason in
    // `failure`.
    list.failure = e.what();
  }
  if (!list.bytes) {
    // On the web only a 404 shows that there is no list yet. Another failure, such as status 500,
    // says nothing about the live release, so it stops the run instead of passing for a first
    // release.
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
    // Only whether the signature can be fetched matters here; its content is not checked.
    const bool isSigned =
        FetchSaying(*session, update::SignatureName(update::kServerUpgradeList), 4096)
            .bytes.has_value();
    Take(live, SerialOfList(*list.bytes), isSigned, "the live list at " + url);
  }
  session->Quit();
}

// Inside single quotes the shell treats no character as special, so only the quote itself needs
// care: it closes the word, adds an escaped quote and opens it again. it's becomes 'it'\''s'.
std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// Flushed first, because the command writes to the same terminal and its output would otherwise
// appear ahead of lines still in the buffer. A shell that cannot be started also gives a status
// other than 0. `fix` tells the publisher what to do next.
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
    // With --env-password lftp takes the password from LFTP_PASSWORD. Without a user neither is
    // given and lftp logs in anonymously.
    command += " --env-password -u " + ShellWord(server.user);
  }
  command += " " + ShellWord(server.url) + " -e " + ShellWord("source " + script + "; quit");
  std::printf("upload: %s\n", server.url.c_str());
  RunOrStop(command, "the upload to " + server.url,
            "the list goes up last, so clients still take the previous release; correct the "
            "server or its login and run the command again");
  ::unsetenv("LFTP_PASSWORD");
}

void UploadWeb(const ReleaseProject& project, const std::string& channel,
               const std::string& script) {
  const std::string destination = project.WebDestinationOf(channel);
  if (destination.empty()) {
    throw PublishError(
        "[web] has no destination: add destination = \"/var/www/...\" (or an "
        "object store address with upload = \"aws s3 cp\")");
  }
  // The copy command reaches the script as one variable, so the line run looks like
  // UPLOAD='install -D -m 644' sh 'NEXT.upload.sh' '/var/www/up'.
  const std::string upload =
      project.web->upload.empty() ? std::string("install -D -m 644") : project.web->upload;
  std::printf("upload: %s\n", destination.c_str());
  RunOrStop(
      "UPLOAD=" + ShellWord(upload) + " sh " + ShellWord(script) + " " + ShellWord(destination),
      "the upload to " + destination,
      "the list goes up last, so clients still take the previous release; correct [web] "
      "upload or destination and run the command again");
}

// Reads the server back as clients do, once for each customer code, and stops at the first code
// with errors.
void VerifyLive(const ReleaseProject& project, const ProjectServer& server,
                const std::string& url) {
  std::vector<std::string> customers = project.customers;
  // Without customers the empty code stands for a single pass with no --company.
  if (customers.empty()) customers.push_back("");
  for (const std::string& code : customers) {
    CommandArgs args = {url, "--deep"};
    const auto add = [&](const char* option, const std::string& value) {
      // An option without a value is left out along with its name, so verify does not take the
      // next option for its value.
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
                         " (above): clients see them now; correct them and run the command again");
    }
  }
}

void ReplaceFolder(const std::string& from, const std::string& to) {
  fs::remove_all(to + ".previous");
  if (fs::exists(to)) fs::rename(to, to + ".previous");
  fs::rename(from, to);
}

}  // namespace

void Take(LiveState& live, std::uint64_t serial, bool isSigned, const std::string& where) {
  // Only a higher serial replaces the one held, so among equals the first source stays named:
  // after 41, 43 and 43 it is the first 43.
  if (serial > live.serial) {
    live.serial = serial;
    live.serialFrom = where;
  }
  // Once set, this is not taken back by a later unsigned list, and the first signed source is the
  // one named in messages.
  if (isSigned && !live.isSigned) {
    live.isSigned = true;
    live.signedFrom = where;
  }
}

void ReadLiveChannel(const ReleaseProject& project, const std::string& channel, LiveState& live) {
  if (project.ftp) {
    ReadLiveServer(*project.ftp, project.FtpUrlOf(channel), false, channel, live);
  }
  // The channel is passed empty because WebUrlOf has put it into the address already; for FTP the
  // url serves the messages and the channel picks the folder.
  if (project.web) ReadLiveServer(*project.web, project.WebUrlOf(channel), true, "", live);
}

void ReadStagedHistory(const ReleaseProject& project, const std::string& channel, LiveState& live) {
  // The serials of all channels count, not just those of the one released to, so the highest
  // number used anywhere in the project is known.
  std::vector<std::string> channels = project.StagedChannels();
  // A channel with no staged folder yet is not in the list unless it is the project's own, so it
  // is added here.
  if (std::find(channels.begin(), channels.end(), channel) == channels.end()) {
    channels.push_back(channel);
  }
  for (const std::string& each : channels) {
    for (const std::string& tree : {project.StagedOf(each), project.StagedOf(each) + ".previous"}) {
      const std::string list = ReleaseListPath(tree);
      const PreviousList staged = ReadPreviousList(list, ManifestBeside(list));
      // Only the channel released to says whether clients expect a signed list.
      Take(live, staged.serial, each == channel && staged.isSigned, "the staged release " + list);
    }
  }
  const std::string madeList = ReleaseListPath(project.folder);
  const PreviousList made = ReadPreviousList(madeList, ManifestBeside(madeList));
  // The list in the release folder may not have been published, so it adds its serial but says
  // nothing about what clients expect.
  Take(live, made.serial, false, "the last list gen wrote, " + madeList);
}

// A signed list already out is the stronger reason and is named first; a key in the project is the
// second. With neither, an unsigned release passes without a question.
void RequireSigningFor(const ReleaseProject& project, const LiveState& live, bool unsignedAllowed) {
  const bool signing = project.privateKey.has_value();
  if (live.isSigned) {
    RequireSigning(signing, live.signedFrom + " is signed", unsignedAllowed);
  } else if (project.Keyed()) {
    RequireSigning(signing, project.file + " names a release key", unsignedAllowed);
  }
}

std::string StagedNotes(const std::string& stagedTree) {
  const std::string notes = NotesBeside(ReleaseListPath(stagedTree));
  return fs::is_regular_file(notes) ? notes : "";
}

void PublishToChannel(const ReleaseProject& project, const Publication& publication) {
  // Staged beside the channel's last release, which stays until this one is live.
  const std::string last = project.StagedOf(publication.channel);
  // For channel beta with staged = /srv/rel.staged this is /srv/rel.staged.beta.next. Neither
  // "next" nor a name with a dot can be a channel, so StagedChannels does not pick it up.
  const std::string next = last + ".next";
  const std::string nextWeb = last + ".next-web";
  // A run that stopped midway leaves its trees and scripts behind; they are cleared so that
  // nothing old is mixed into this release.
  for (const std::string& folder : {next, nextWeb}) {
    fs::remove_all(folder);
    fs::remove(folder + ".lftp");
    fs::remove(folder + ".upload.sh");
  }
  const auto stage = [&](const std::string& out, bool web) {
    CommandArgs args = {publication.source, out};
    if (web) args.push_back("--http");
    // Only the FTP form is told the channel; on the web the upload destination carries it.
    if (!web && !publication.channel.empty()) {
      args.push_back("--channel");
      args.push_back(publication.channel);
    }
    if (publication.servedNames) args.push_back("--served-names");
    if (!publication.notes.empty()) {
      args.push_back("--notes");
      args.push_back(publication.notes);
    }
    std::fflush(stdout);
    if (StageCommand(args) != 0) throw PublishError("stage failed (above); nothing was uploaded");
  };
  // A project without a server still gets a tree in the FTP form, which goes straight to the
  // history below with nothing uploaded.
  const bool ftpStaged = project.ftp || !project.web;
  // Both forms are staged before the first upload, so the message that nothing was uploaded holds
  // when either staging fails.
  if (ftpStaged) stage(next, false);
  if (project.web) stage(nextWeb, true);

  if (project.ftp) UploadFtp(*project.ftp, next + ".lftp");
  if (project.web) UploadWeb(project, publication.channel, nextWeb + ".upload.sh");
  if (project.ftp) VerifyLive(project, *project.ftp, project.FtpUrlOf(publication.channel));
  if (project.web) VerifyLive(project, *project.web, project.WebUrlOf(publication.channel));

  // The release is live: it becomes the last one the next release is compared with.
  if (ftpStaged) {
    // With both servers the FTP tree is the one kept as history, and the web tree is dropped.
    ReplaceFolder(next, last);
    fs::remove(next + ".lftp");
    fs::remove_all(nextWeb);
  } else {
    ReplaceFolder(nextWeb, last);
  }
  fs::remove(nextWeb + ".upload.sh");
}

}  // namespace tolvane::publish
