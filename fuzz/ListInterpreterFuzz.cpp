// The upgrade list's interpreter over any list a server may send, on the POSIX
// file system stand-in rooted in a temporary folder (made once per process,
// emptied and filled with a few local files before each list). The interpreter
// may only stop with the two errors the run lets escape; it must keep its promises
// about the lines and the queue; and no path may leave the root folder.
//
// Input: the list, after up to two lines, in this order, that set the run up and
// are taken off: "#signed" runs it as a build with release keys does (a FILE row
// needs a SHA256 line before it, and no line may reach the folder of the kept
// release state, which must come out whole), and "#repeat N" repeats the rest of the list N
// times (up to kMaxLines lines in all), so that short inputs reach lists of
// thousands of lines. Every run writes the run's log, as the product does. A list
// with a SERIAL line, and every list of a keyed build, runs as a release: its
// DFILE lines delete nothing (every installed file is still there afterwards) and
// plan no deletion in the kept state's folder, and a file held open never stops it.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "fsutil/InOutError.h"
#include "fuzz/ConfinedFileSystem.h"
#include "fuzz/FuzzCheck.h"
#include "platform/DosStamp.h"
#include "platform/posix/PosixFileSystem.h"
#include "testkit/AsciiLocale.h"
#include "testkit/FakeWindowHost.h"
#include "testkit/FixedClock.h"
#include "update/Convert.h"
#include "update/FreshnessCheck.h"
#include "update/Gauge.h"
#include "update/ListInterpreter.h"
#include "update/LocalPathCheck.h"
#include "update/MessagePacer.h"
#include "update/PlannedDeletions.h"
#include "update/ReleaseCheck.h"
#include "update/PendingLines.h"
#include "update/Places.h"
#include "update/ProtectedFolder.h"
#include "update/ReleaseState.h"
#include "update/RunLog.h"
#include "update/UpgradeList.h"

namespace {

using tolvane::fuzz::Require;
namespace fs = std::filesystem;
namespace update = tolvane::update;

constexpr std::size_t kMaxLines = 2000;
constexpr std::size_t kMaxRepeatedSize = 128 * 1024;

// The temporary root folder, removed when the process ends normally. In memory
// (/dev/shm) unless TMPDIR says otherwise: every list line costs file system calls.
// Its name carries the process id, so that the folders of runs that ended on a
// finding are removed by the next run.
class Sandbox {
 public:
  Sandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::error_code ignored;
    const std::string base = tmp != nullptr && *tmp != '\0'          ? tmp
                             : fs::is_directory("/dev/shm", ignored) ? "/dev/shm"
                                                                     : "/tmp";
    RemoveLeftovers(base);
    std::string pattern = base + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    root_ = pattern;
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return root_; }

  // Everything below the root goes, so that each list starts from the same disk.
  void Empty() const {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_, error)) {
      fs::remove_all(entry.path(), error);
      if (error) break;
    }
    if (error) {
      std::fprintf(stderr, "cannot empty %s: %s\n", root_.c_str(), error.message().c_str());
      std::abort();
    }
  }

 private:
  static constexpr const char* kPrefix = "tolvane-fuzz-list-";

  // Folders of this target whose process is gone.
  static void RemoveLeftovers(const std::string& base) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
      const std::string name = entry.path().filename().string();
      if (name.compare(0, std::char_traits<char>::length(kPrefix), kPrefix) != 0) continue;
      const std::string pid =
          name.substr(std::char_traits<char>::length(kPrefix),
                      name.rfind('-') - std::char_traits<char>::length(kPrefix));
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      if (fs::exists("/proc/" + pid, error)) continue;
      fs::remove_all(entry.path(), error);
    }
  }

  std::string root_;
};

std::uint32_t DosStamp(int year, int month, int day, int hour, int minute, int second) {
  return tolvane::platform::PackDosStamp({year, month, day, hour, minute, second}).value();
}

constexpr const char* kKeptState = "Tolvane release state 1\r\nserial 7 -\r\n";

void PutFile(tolvane::platform::PosixFileSystem& disk, const std::string& path,
             const std::string& content, std::uint32_t stamp, std::uintmax_t length) {
  auto file = disk.CreateOrTruncate(path);
  file->Write(content.data(), content.size());
  file->Close();
  if (length > content.size()) fs::resize_file(disk.HostPath(path), length);  // sparse
  Require(disk.SetLocalDosStamp(path, stamp), "the fixture's stamps can be set");
}

// Local files for FILE, DFILE and MKDIR lines to meet: one up to date with the
// sample list's FILE line, one that cannot be opened for writing, a few to delete,
// and a network share (which the stand-in cannot make by itself).
void PutInstallation(tolvane::platform::PosixFileSystem& disk) {
  fs::create_directories(disk.RootFolder() + "/unc/srv/share");
  PutFile(disk, "\\\\srv\\share\\shared.dat", "shared", DosStamp(2025, 6, 1, 8, 0, 0), 6);
  const std::string bin = "C:\\Ombrix\\Tessaline\\bin\\";
  disk.CreateFolder("C:\\Ombrix\\Tessaline\\bin");
  disk.CreateFolder(bin + "plugins");
  PutFile(disk, bin + "Halvenor.exe", "MZ", DosStamp(2026, 12, 1, 15, 4, 6), 1048576);
  PutFile(disk, bin + "old.tmp", "x", DosStamp(2020, 1, 2, 3, 4, 6), 1);
  PutFile(disk, bin + "Locked.dat", "locked", DosStamp(2024, 3, 7, 9, 30, 0), 6);
  disk.SetReadOnly(bin + "Locked.dat", true);
  PutFile(disk, "C:\\Ombrix\\Tessaline\\Tolvane.exe", "MZ updater", DosStamp(2024, 3, 7, 0, 0, 0),
          10);
  disk.CreateFolder(update::kReleaseStateFolder);
  PutFile(disk, update::kReleaseStateFile, kKeptState, DosStamp(2024, 3, 7, 0, 0, 0), 0);
}

// The entries of the kept state's folder, "." and ".." left out.
std::size_t EntriesOfTheKeptStateFolder(tolvane::platform::FileSystem& disk) {
  std::size_t count = 0;
  disk.FindEach(std::string(update::kReleaseStateFolder) + "\\*",
                [&count](const tolvane::platform::FindEntry& entry) {
                  count += entry.name != "." && entry.name != "..";
                  return true;
                });
  return count;
}

// Takes a first line off `text` when it starts with `word`; what follows the word
// on that line, or nothing when the first line is another.
std::optional<std::string> TakeHeader(std::string& text, const std::string& word) {
  if (text.compare(0, word.size(), word) != 0) return std::nullopt;
  const std::size_t lineEnd = text.find_first_of("\r\n");
  if (lineEnd == std::string::npos) {
    std::string rest = text.substr(word.size());
    text.clear();
    return rest;
  }
  std::string rest = text.substr(word.size(), lineEnd - word.size());
  std::size_t bodyStart = lineEnd + 1;
  if (text[lineEnd] == '\r' && bodyStart < text.size() && text[bodyStart] == '\n') ++bodyStart;
  text.erase(0, bodyStart);
  return rest;
}

// The list with a "#repeat N" line applied.
std::string Repeated(std::string body, const std::string& count) {
  std::size_t times = 0;
  for (std::size_t i = 0; i < count.size() && count[i] >= '0' && count[i] <= '9' && times < 100000;
       ++i) {
    times = times * 10 + static_cast<std::size_t>(count[i] - '0');
  }
  if (body.empty()) return body;
  if (body.back() != '\n' && body.back() != '\r') body += "\r\n";
  const std::size_t lines = std::max<std::size_t>(update::PendingLines(body).Size(), 1);
  times = std::min({times, kMaxLines / lines, kMaxRepeatedSize / body.size()});
  std::string list;
  list.reserve(body.size() * times);
  for (std::size_t i = 0; i < times; ++i) list += body;
  return list;
}

bool EndsWith(const std::string& text, char c) { return !text.empty() && text.back() == c; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Stamps are local time: the same input gives the same run in any zone.
  ::setenv("TZ", "UTC", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox sandbox;
  sandbox.Empty();
  tolvane::platform::PosixFileSystem disk(sandbox.root(), "C:\\Ombrix\\Tessaline");
  PutInstallation(disk);
  tolvane::fuzz::ConfinedFileSystem confined(disk);

  std::string text(reinterpret_cast<const char*>(data), size);
  const bool signedBuild = TakeHeader(text, "#signed").has_value();
  if (const std::optional<std::string> count = TakeHeader(text, "#repeat ")) {
    text = Repeated(std::move(text), *count);
  }
  const update::PendingLines all(text);
  update::PendingLines lines(text);
  const std::size_t total = lines.Size();

  tolvane::testing::FakeWindowHost host;
  tolvane::testing::FixedClock clock;
  clock.step = std::chrono::milliseconds(1);
  tolvane::testing::AsciiLocale locale;
  update::FreshnessCheck freshness(confined, locale);
  const bool release = signedBuild || update::SerialOperand(text).has_value();
  update::PlannedDeletions deletions(confined);
  if (release) freshness.ForRelease(&deletions);
  update::Gauge gauge(host);
  update::MessagePacer pacer(host, clock);
  update::DownloadQueue queue;
  update::RunLog log(confined, clock, update::kRunLog);

  enum class Stop { kNone, kConvert, kInOut } stop = Stop::kNone;
  try {
    update::InterpretList(
        lines, queue, freshness, confined, gauge, pacer,
        update::InterpreterOptions{signedBuild, &log, release ? update::kReleaseStateFolder : "",
                                   release ? &deletions : nullptr});
  } catch (const update::ConvertError&) {
    stop = Stop::kConvert;
  } catch (const tolvane::fsutil::InOutError&) {
    stop = Stop::kInOut;
  }
  log.Flush();

  const std::size_t done = total - lines.Size();
  if (stop == Stop::kNone) {
    Require(lines.Empty(), "a list that ends without an error has no line left");
  } else {
    Require(!lines.Empty(), "after an error the failing line is still pending");
    const update::Keyword keyword = update::SplitCommand(std::string(lines.Front())).keyword;
    Require(keyword == update::Keyword::kFile ||
                (stop == Stop::kInOut && keyword == update::Keyword::kMkdir),
            "only FILE lines fail to read, only FILE and MKDIR lines fail on the disk");
  }
  Require(static_cast<std::size_t>(gauge.Value()) == std::min(total, done + (stop != Stop::kNone)),
          "the gauge counts the lines begun");

  std::size_t fileLines = 0;
  update::PendingLines begun = all;
  for (std::size_t i = 0; i < done; ++i, begun.PopFront()) {
    if (update::SplitCommand(std::string(begun.Front())).keyword == update::Keyword::kFile) {
      ++fileLines;
    }
  }
  Require(queue.size() <= fileLines, "each finished FILE line queues at most one row");
  const update::ProtectedFolder kept(confined, update::kReleaseStateFolder);
  if (signedBuild) {
    Require(disk.ReadWholeFile(update::kReleaseStateFile) == std::string(kKeptState) &&
                EntriesOfTheKeptStateFolder(confined) == 1,
            "no line of a keyed build's list reaches the kept release state");
  }
  if (release) {
    for (const char* file :
         {"C:\\Ombrix\\Tessaline\\bin\\Halvenor.exe", "C:\\Ombrix\\Tessaline\\bin\\old.tmp",
          "C:\\Ombrix\\Tessaline\\Tolvane.exe", update::kReleaseStateFile}) {
      Require(disk.Attributes(file).has_value(), "a release deletes nothing before its commit");
    }
    for (const std::string& path : deletions.Paths()) {
      Require(!kept.Covers(path), "no deletion a release plans reaches the kept release state");
      Require(!update::RefusedLocalPath(path), "no planned deletion is a network path or a device");
    }
  }
  for (const update::QueuedFile& row : queue) {
    Require(row.serverFolder.empty() || EndsWith(row.serverFolder, '/'),
            "a queued server folder ends in '/'");
    Require(row.clientFolder.empty() || EndsWith(row.clientFolder, '\\'),
            "a queued local folder ends in '\\'");
    Require(!update::RefusedLocalPath(row.LocalPath()),
            "no queued row names a network path or a device");
    Require(row.digest.has_value() == signedBuild,
            "a row carries a digest exactly in a build with release keys");
    Require(!signedBuild || !kept.Covers(row.LocalPath()),
            "no queued row of a keyed build's list goes to the kept release state");
  }
  return 0;
}
