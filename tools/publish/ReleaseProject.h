#pragma once
// A release project: one small file that names everything a release needs, so that
// `release` runs every step from it and each command takes its defaults from it
// (--project FILE). Its format, read strictly by ParseReleaseProject:
//
//   # a comment, on its own line
//   [release]
//   folder = "release"            text in double quotes (\" and \\ inside), or a bare word
//   codes = ["C001", "C002"]      a list, on one line
//   outside-product = true        true or false
//
// Sections and keys are those of the table in ReleaseProject.cpp; anything else,
// a key given twice or a key outside a section is an error naming the file and
// line. Paths are taken against the project file's own folder.

#include <optional>
#include <string>
#include <vector>

namespace tolvane::publish {

struct ProjectServer {
  std::string url;           // ftp://HOST[:PORT] or https://HOST/PATH/
  std::string user;          // empty: anonymous (FTP), none (web)
  std::string passwordFile;  // empty: no password file
  std::string cacert;        // web: the authority to trust instead of the system's
  std::string upload;        // web: the copy command (default "install -D -m 644")
  std::string destination;   // web: where the copy command puts the tree
};

struct ReleaseProject {
  std::string file;     // the project file itself
  std::string folder;   // the release folder
  std::string mapping;  // the mapping file
  std::string zone;     // the clients' time zone
  std::string timeFormat;
  std::string staged;  // the last staged release (default FOLDER.staged)
  // The channel this project releases to; empty: none. A channel is a folder of
  // the server's: on FTP /CHANNEL/ below the publisher's login, which the
  // channel's clients' account (or another server at their FtpIP) sees as its
  // root; on the web a prefix below url and destination (their UpdateUrl).
  std::string channel;
  std::string notes;  // the release notes' file; empty: FOLDER/NOTES.txt when there is one
  bool outsideProduct = false;
  std::optional<std::string> publicKey;
  std::optional<std::string> privateKey;
  std::optional<ProjectServer> ftp;
  std::optional<ProjectServer> web;
  std::vector<std::string> customers;

  bool Keyed() const { return publicKey.has_value() || privateKey.has_value(); }
  // The web server's address clients of a channel read, and where its upload
  // goes; without an argument, the project's own channel.
  std::string WebUrl() const { return WebUrlOf(channel); }
  std::string WebDestination() const { return WebDestinationOf(channel); }
  std::string WebUrlOf(const std::string& channelName) const;
  std::string WebDestinationOf(const std::string& channelName) const;
  // The FTP server as verify reads a channel: ftp://HOST[:PORT]/CHANNEL/.
  std::string FtpUrlOf(const std::string& channelName) const;
  // A channel's last staged release (STAGED.CHANNEL; STAGED without a channel);
  // the one before it is that folder's .previous.
  std::string StagedOf(const std::string& channelName) const;
  // Every channel with a staged release, the project's own first ("" for none).
  std::vector<std::string> StagedChannels() const;
  // The release notes of this release: `notes`, else FOLDER/NOTES.txt; "" for none.
  std::string NotesFile() const;
};

// PublishError unless `name` can name a channel: letters, digits, '-' and '_',
// as a server folder and a web prefix take it, and not a word the staged
// history uses (previous, next, partial).
void RequireChannelName(const std::string& name, const std::string& where);

// PublishError naming the file and line for what the format does not allow, and
// for a missing [release] folder, mapping or zone.
ReleaseProject ParseReleaseProject(const std::string& text, const std::string& fileName);
ReleaseProject LoadReleaseProject(const std::string& fileName);

}  // namespace tolvane::publish
