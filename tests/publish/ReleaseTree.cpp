/*
 * Builds a release folder on disk inside a temporary folder and runs the publishing code on it in
 * process. Files are added with chosen contents and times, mapping lines are collected as text,
 * and generating parses that text, scans the folder and makes the list for the zone asked for.
 * Each generation reads the tree as it stands, so a test publishes a later release by changing
 * files and generating again.
 */
#include "tests/publish/ReleaseTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/update/PeImageBuilder.h"
#include "tools/publish/DeltaForms.h"
#include "tools/publish/ReleaseScan.h"
#include "tools/publish/ZoneClock.h"

namespace tolvane::testing {

namespace {

void SetMtime(const std::string& path, std::int64_t utc) {
  const struct timespec times[2] = {{static_cast<time_t>(utc), 0}, {static_cast<time_t>(utc), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot stamp " + path);
  }
}

}  // namespace

// struct tm counts years from 1900 and months from 0, so December 2026 goes in as 126 and 11.
// timegm reads the fields as UTC, so the result does not depend on the zone a fixture sets.
std::int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<std::int64_t>(::timegm(&t));
}

ReleaseTree::ReleaseTree() : root_(folder_.path() + "/release") {
  std::filesystem::create_directories(root_);
}

void ReleaseTree::AddFolder(const std::string& serverPath) {
  std::filesystem::create_directories(HostPath(serverPath));
}

void ReleaseTree::AddFile(const std::string& serverPath, const std::string& content,
                          std::int64_t utc) {
  const std::filesystem::path host = HostPath(serverPath);
  std::filesystem::create_directories(host.parent_path());
  // The unnamed stream is closed at the end of this statement. The stamp comes after that, or the
  // last write would replace it with the current time.
  std::ofstream(host, std::ios::binary) << content;
  SetMtime(host.string(), utc);
}

void ReleaseTree::AddSparseFile(const std::string& serverPath, std::int64_t size,
                                std::int64_t utc) {
  const std::filesystem::path host = HostPath(serverPath);
  std::filesystem::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary).close();
  std::filesystem::resize_file(host, static_cast<std::uintmax_t>(size));
  SetMtime(host.string(), utc);
}

publish::GeneratedList ReleaseTree::Generate(const std::string& zone,
                                             const publish::ListOptions& options) const {
  const publish::FolderMapping mapping = publish::ParseFolderMapping(mapping_, "mapping.txt");
  return publish::GenerateList(publish::ScanRelease(root_, mapping), mapping,
                               publish::ZoneClock(zone), options);
}

publish::GeneratedList ReleaseTree::GenerateWithForms(const std::string& zone,
                                                      const publish::ListOptions& options) const {
  publish::GeneratedList list = Generate(zone, options);
  std::vector<std::string> hostPaths;
  // Runs parallel to the manifest, one host path per entry in the same order.
  for (const auto& entry : list.manifest) hostPaths.push_back(HostPath(entry.serverPath));
  list.text = publish::AddDeltaForms(root_, list.text, list.manifest, hostPaths, list.warnings);
  return list;
}

std::vector<std::string> ListLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    // Text after the last CR LF is kept as a line: "A\r\nB" gives A and B, "A\r\n" gives only A,
    // and empty text gives no lines.
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string NextBuildSaying(const std::u16string& productVersion) {
  PeImageOptions options;
  options.versionResource = Encode(ProgramVersionBlock(productVersion));
  return BuildPeImage(options).bytes;
}

std::string NewReleaseKey(const std::string& prefix) {
  const std::string command = "openssl ecparam -name prime256v1 -genkey -noout -out " + prefix +
                              ".pem 2>/dev/null && openssl ec -in " + prefix +
                              ".pem -pubout -out " + prefix + ".pub.pem 2>/dev/null";
  // The two commands are joined with &&, so a failure of either gives a non-zero status.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl made no key");
  return prefix + ".pem";
}

}  // namespace tolvane::testing
