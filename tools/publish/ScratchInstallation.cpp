/*
 * Builds a throwaway disk under the temporary folder, either from a real installation's folders or
 * from a text listing, holding files of the right size and stamp but without their contents.
 * Because the contents are missing, digests are kept apart: FromListing stores those it reads, and
 * CopyFolders remembers each source file so that InstalledDigest can hash it on request. Both maps
 * are keyed by the upper-cased Windows path, so lookups ignore ASCII letter case. The disk lives
 * in "disk" under the root, beside the "source" folder CopyFolders reads through, and Entries
 * walks "disk" alone.
 */
#include "tools/publish/ScratchInstallation.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "fsutil/FileHelpers.h"
#include "platform/DosStamp.h"
#include "settings/NameValueLines.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/SystemCrypto.h"
#include "update/Convert.h"
#include "update/ReleaseCheck.h"

namespace tolvane::publish {

namespace fs = std::filesystem;

ScratchInstallation::ScratchInstallation() {
  // mkdtemp replaces the X's in place, so `pattern` holds the real folder name only after the
  // call.
  std::string pattern = (fs::temp_directory_path() / "tolvane-plan-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw PublishError("cannot make a scratch folder");
  root_ = pattern;
  fs_ = std::make_unique<platform::PosixFileSystem>(root_ + "/disk", "C:\\");
}

ScratchInstallation::~ScratchInstallation() {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // remove_all does not follow symbolic links: the link CopyFolders made goes, the folder it
  // points to stays.
  fs::remove_all(root_, ec);
}

// The stamp is set last, because creating and resizing the file both change its modification time.
void ScratchInstallation::MakeFile(const std::string& winPath, std::int64_t size,
                                   std::uint32_t dosStamp) {
  fsutil::MakeDirChain(*fs_, winPath);
  fs_->CreateOrTruncate(winPath)->Close();
  fs::resize_file(fs_->HostPath(winPath), static_cast<std::uintmax_t>(size));
  fs_->SetLocalDosStamp(winPath, dosStamp);
}

void ScratchInstallation::CopyFolders(const std::string& driveC,
                                      const std::vector<std::string>& localFolders) {
  // The installation read through the same rooted file system, so that names are
  // found without regard to letter case as on Windows; nothing is written there.
  if (!fs::is_directory(driveC)) throw PublishError(driveC + ": no such folder");
  const std::string sourceRoot = root_ + "/source";
  fs::create_directories(sourceRoot);
  // The link makes "C:\" of the `source` file system resolve to `driveC`. It already exists on a
  // second call for the same object, which then throws here, so CopyFolders can run once per
  // object.
  fs::create_directory_symlink(fs::absolute(driveC), sourceRoot + "/c");
  platform::PosixFileSystem source(sourceRoot, "C:\\");
  for (const std::string& folder : localFolders) {
    // "C:\a\" and "c:\a\" pass; "D:\a\" and a bare "C:" are skipped without an error, as is a
    // folder the installation does not have.
    if (folder.size() < 3 || (folder[0] != 'C' && folder[0] != 'c') || folder[1] != ':') continue;
    const std::string host = source.HostPath(folder);
    if (!fs::is_directory(host)) continue;
    fsutil::MakeDirChain(*fs_, folder);
    for (const auto& entry : fs::directory_iterator(host)) {
      // Plain joining works because `folder` ends in a backslash: "C:\a\" and "b.txt" give
      // "C:\a\b.txt".
      const std::string winPath = folder + entry.path().filename().string();
      struct stat st {};
      if (::stat(entry.path().c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        // A subfolder is made empty here; its files come only if it is itself in `localFolders`.
        fsutil::MakeDirChain(*fs_, winPath + "\\");
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
      fs_->CreateOrTruncate(winPath)->Close();
      const std::string copy = fs_->HostPath(winPath);
      fs::resize_file(copy, static_cast<std::uintmax_t>(st.st_size));
      // Copied after the resize, which would otherwise leave the current time as the modification
      // time.
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      ::utimensat(AT_FDCWD, copy.c_str(), times, 0);
      if ((st.st_mode & S_IWUSR) == 0) fs_->SetReadOnly(winPath, true);
      copiedFrom_[update::UpperAscii(winPath)] = entry.path().string();
    }
  }
}

void ScratchInstallation::FromListing(const std::string& text, const std::string& fileName) {
  int number = 0;
  for (const std::string& line : settings::SplitLines(text)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      // With no further tab the count is npos, which takes the rest of the line. A line ending in
      // a tab therefore yields an empty last field.
      f.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    // The first of the five fields is dropped and the other three go on as an ordinary file line.
    // A digest that does not parse is not an error; InstalledDigest then has nothing for that
    // path.
    if (f.size() == 5) {  // a manifest line: local path, size, stamp, and its digest
      if (const auto digest = update::ParseSha256Hex(f[4])) {
        listedDigests_[update::UpperAscii(f[1])] = *digest;
      }
      f = {f[1], f[2], f[3]};
    }
    // Does not return, so the code after each call may rely on the checked values, such as
    // `*stamp` below.
    const auto fail = [&] {
      throw PublishError(fileName + ":" + std::to_string(number) +
                         ": expected FOLDER\\ or PATH<tab>SIZE<tab>yyyy-mm-dd hh:mm:ss");
    };
    if (f.size() == 1 && !f[0].empty() && f[0].back() == '\\') {
      fsutil::MakeDirChain(*fs_, f[0]);
      continue;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (f.size() != 3 || f[1].empty() ||
        f[1].find_first_not_of("0123456789") != std::string::npos ||
        std::sscanf(f[2].c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) {
      fail();
    }
    const auto stamp = platform::PackDosStamp({y, mo, d, h, mi, s});
    if (!stamp) fail();
    MakeFile(f[0], std::stoll(f[1]), *stamp);
  }
}

std::optional<platform::Sha256Digest> ScratchInstallation::InstalledDigest(
    const std::string& winPath) const {
  const std::string key = update::UpperAscii(winPath);
  // A listed digest wins over hashing a copied file when the path has both.
  if (const auto listed = listedDigests_.find(key); listed != listedDigests_.end()) {
    return listed->second;
  }
  const auto copied = copiedFrom_.find(key);
  if (copied == copiedFrom_.end()) return std::nullopt;
  try {
    return FileSha256(copied->second);
  } catch (const std::exception&) {
    // A source file that can no longer be read counts as having no known digest and does not stop
    // the caller.
    return std::nullopt;
  }
}

std::vector<std::string> ScratchInstallation::Entries() const {
  std::vector<std::string> entries;
  const fs::path disk = root_ + "/disk";
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(disk, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string relative = fs::relative(it->path(), disk).string();
    if (relative.size() < 2) continue;  // the drive folder itself
    std::replace(relative.begin(), relative.end(), '/', '\\');
    // "c\a\b.txt" becomes "C:\a\b.txt", and the folder "c\a" becomes "C:\a\" with the backslash
    // added below.
    std::string winPath =
        std::string(1, static_cast<char>(std::toupper(relative[0]))) + ":" + relative.substr(1);
    if (it->is_directory()) winPath += "\\";
    entries.push_back(winPath);
  }
  // Directory iteration has no fixed order; sorting makes results comparable and puts a folder
  // before what it holds.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace tolvane::publish
