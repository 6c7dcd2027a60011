#pragma once
// A release folder for the publishing tool's tests: files under their server
// paths with chosen contents and last-write instants, and the mapping file.

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/TempFolder.h"
#include "tools/publish/FolderMapping.h"
#include "tools/publish/ListWriter.h"

namespace tolvane::testing {

// Seconds since 1970 for a UTC wall-clock time.
std::int64_t Utc(int year, int month, int day, int hour, int minute, int second);

class ReleaseTree {
 public:
  ReleaseTree();
  const std::string& root() const { return root_; }

  // A file at a server path ("/Tessaline/bin/a.dll") last written at `utc`.
  void AddFile(const std::string& serverPath, const std::string& content, std::int64_t utc);
  // A file of `size` zero bytes that takes no room on disk.
  void AddSparseFile(const std::string& serverPath, std::int64_t size, std::int64_t utc);
  void AddFolder(const std::string& serverPath);
  void Map(const std::string& line) { mapping_ += line + "\n"; }
  const std::string& mappingText() const { return mapping_; }
  std::string HostPath(const std::string& serverPath) const { return root_ + serverPath; }

  // gen's core over this tree; PublishError as gen raises it.
  publish::GeneratedList Generate(const std::string& zone,
                                  const publish::ListOptions& options = {}) const;
  // The same with gen's compressed files and patches: their lines in the list, the
  // forms in RELEASE.deltas/forms/ and the release kept in its history.
  publish::GeneratedList GenerateWithForms(const std::string& zone,
                                           const publish::ListOptions& options = {}) const;

 private:
  TempFolder folder_;
  std::string root_;
  std::string mapping_;
};

// The lines of a list, without their CR LF.
std::vector<std::string> ListLines(const std::string& text);

// A next updater build: a small Windows program whose version resource names
// `productVersion`.
std::string NextBuildSaying(const std::u16string& productVersion);

// A throwaway P-256 release key pair made with openssl: `prefix`.pem and
// `prefix`.pub.pem. Gives the private key's file.
std::string NewReleaseKey(const std::string& prefix);

}  // namespace tolvane::testing
