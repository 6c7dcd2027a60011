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
  std::string staged;   // the last staged release (default FOLDER.staged)
  std::string channel;  // empty: none; web: a prefix below the URL and destination
  bool outsideProduct = false;
  std::optional<std::string> publicKey;
  std::optional<std::string> privateKey;
  std::optional<ProjectServer> ftp;
  std::optional<ProjectServer> web;
  std::vector<std::string> customers;

  bool Keyed() const { return publicKey.has_value() || privateKey.has_value(); }
  // The web server's address clients of this channel read.
  std::string WebUrl() const;
  std::string WebDestination() const;
};

// PublishError naming the file and line for what the format does not allow, and
// for a missing [release] folder, mapping or zone.
ReleaseProject ParseReleaseProject(const std::string& text, const std::string& fileName);
ReleaseProject LoadReleaseProject(const std::string& fileName);

}  // namespace tolvane::publish
