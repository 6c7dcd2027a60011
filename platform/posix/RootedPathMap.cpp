/*
 * Turns a Windows path into a host path under one root folder, and back again. Map splits off the
 * drive or share, reduces the rest to a list of cleaned names, then walks down from the root to
 * find how each name is stored on the disk. SetCurrentDirectory keeps the drive and names of such
 * a result, and Map starts relative paths from them. FullLongPath goes the other way by cutting
 * the root off the host path, so it needs a valid result from the same map.
 */
#include "platform/posix/RootedPathMap.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/FileSystem.h"
#include "platform/posix/WindowsErrorCodes.h"

namespace tolvane::platform {

namespace {

// The cast keeps bytes of 128 and above, as in UTF-8 names, from counting as negative and so as
// control codes. Separators are not tested, because Map has already split the path at them.
bool HasBadCharacter(const std::string& name) {
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
        c == '*') {
      return true;
    }
  }
  return false;
}

bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

// Win32 drops trailing dots and blanks from every name of a path ("a. " is "a"),
// but not from "." and "..".
std::string TrimName(const std::string& name) {
  // A name of dots alone: "." and ".." stay as they are, "..." becomes ".", which Map skips.
  if (name.find_first_not_of('.') == std::string::npos) return name.size() <= 2 ? name : ".";
  const std::size_t end = name.find_last_not_of(". ");
  // ".. " holds a blank, so it passes the test above and comes out empty; Map then drops it
  // instead of going up a folder.
  return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

// Characters a short name cannot hold; Windows puts "_" in their place.
bool IsShortNameReplaced(char c) {
  return c == '+' || c == ',' || c == ';' || c == '=' || c == '[' || c == ']';
}

// Whether a name fits 8.3 as it is, so that Windows gives it no short name.
bool FitsEightDotThree(const std::string& name) {
  const std::size_t dot = name.find('.');
  const std::string stem = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  // A leading dot leaves the stem empty, so ".profile" does not fit.
  if (stem.empty() || stem.size() > 8 || extension.size() > 3) return false;
  if (extension.find('.') != std::string::npos) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == ' ' || IsShortNameReplaced(c); });
}

// A short name's stem (six characters at most) and extension, upper case.
std::pair<std::string, std::string> ShortFormOf(const std::string& name) {
  // Leading dots go first, or the last dot of ".profile" would turn the whole name into an
  // extension; this way it gives "PROFIL" and no extension. "a+b c.txt" gives "A_BC" and "TXT".
  const std::size_t firstKept = name.find_first_not_of('.');
  const std::string kept = firstKept == std::string::npos ? std::string() : name.substr(firstKept);
  const std::size_t dot = kept.rfind('.');
  const auto shorten = [](const std::string& text, std::size_t most) {
    std::string out;
    for (char c : text) {
      // Skipped before the length test, so dropped characters take up no room in the result.
      if (c == ' ' || c == '.') continue;
      if (out.size() == most) break;
      out += IsShortNameReplaced(c) ? '_' : FoldAsciiCase(c);
    }
    return out;
  };
  return {shorten(kept.substr(0, dot), 6),
          dot == std::string::npos ? std::string() : shorten(kept.substr(dot + 1), 3)};
}

}  // namespace

std::optional<std::string> LongNameOfShortName(const std::vector<std::string>& names,
                                               const std::string& wanted) {
  if (wanted.find('~') == std::string::npos) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> seen;  // the forms numbered so far
  for (const std::string& name : names) {
    if (FitsEightDotThree(name)) continue;
    const auto form = ShortFormOf(name);
    if (form.first.empty()) continue;
    // Equal forms seen earlier raise the number: "Program Files" is "PROGRA~1", and "Program Files
    // (x86)" after it finds one equal form and is "PROGRA~2". Each numbered form has to be
    // recorded even when it is not the wanted one, or later numbers would be too low.
    const long index = 1 + std::count(seen.begin(), seen.end(), form);
    seen.push_back(form);
    std::string shortName = form.first + "~" + std::to_string(index);
    if (!form.second.empty()) shortName += "." + form.second;
    if (EqualIgnoringAsciiCase(shortName, wanted)) return name;
  }
  return std::nullopt;
}

bool ListHostFolder(const std::string& host, std::vector<std::string>& names) {
  DIR* dir = ::opendir(host.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    // Copied at once, because the next readdir may overwrite the entry.
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return true;
}

RootedPathMap::RootedPathMap(const std::string& rootFolder, const std::string& currentDirectory) {
  namespace fs = std::filesystem;
  // Set before Map runs below, which builds on it. The "." and ".." names are resolved by text
  // alone, and slashes at the end are cut because Map adds its own and FullLongPath goes by the
  // length of root_.
  root_ = fs::absolute(rootFolder).lexically_normal().string();
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();

  const bool hasDrive = currentDirectory.size() >= 3 &&
                        std::isalpha(static_cast<unsigned char>(currentDirectory[0])) &&
                        currentDirectory[1] == ':' &&
                        (currentDirectory[2] == '\\' || currentDirectory[2] == '/');
  // A relative path would be resolved against the very current directory that is being set up
  // here.
  if (!hasDrive) throw std::invalid_argument("current directory must be a full path with a drive");
  const MappedPath r = Map(currentDirectory);
  if (r.invalid != 0) throw std::invalid_argument("current directory is not a valid path");
  SetCurrentDirectory(r);
}

MappedPath RootedPathMap::Map(const std::string& winPath) const {
  MappedPath r;
  std::string p = winPath;
  // Leaves one separator to look for, and keeps "/" out of the names, which are joined with it
  // into a host path later.
  std::replace(p.begin(), p.end(), '/', '\\');
  if (p.empty()) {
    r.invalid = kErrorPathNotFound;
    return r;
  }

  std::size_t pos = 0;
  std::vector<std::string> lead;  // host names for the drive or share
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
    // For "\\srv\share\x" serverEnd is 5 and shareEnd 11, so the server is 2 to 4, the share 6 to
    // 10, and the names are read from 11 on.
    const std::size_t serverEnd = p.find('\\', 2);
    const std::size_t shareEnd =
        serverEnd == std::string::npos ? serverEnd : p.find('\\', serverEnd + 1);
    const std::string server =
        p.substr(2, serverEnd == std::string::npos ? std::string::npos : serverEnd - 2);
    const std::string share =
        serverEnd == std::string::npos
            ? std::string()
            : p.substr(serverEnd + 1, shareEnd == std::string::npos ? std::string::npos
                                                                    : shareEnd - serverEnd - 1);
    // "." and ".." name no server or share; as host folder names they would lead
    // out of the root.
    if (server.empty() || share.empty() || HasBadCharacter(server) || HasBadCharacter(share) ||
        IsDotName(server) || IsDotName(share)) {
      r.invalid = kErrorPathNotFound;  // what Wine answers for "\\server" alone
      return r;
    }
    r.unc = true;
    lead = {"unc", server, share};
    pos = shareEnd == std::string::npos ? p.size() : shareEnd;
  } else if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    r.drive = static_cast<char>(std::tolower(static_cast<unsigned char>(p[0])));
    lead = {std::string(1, r.drive)};
    // "C:name" continues from the current directory when that is on the same drive.
    if ((p.size() == 2 || p[2] != '\\') && r.drive == drive_) r.parts = currentParts_;
    pos = 2;
  } else {
    r.drive = drive_;
    lead = {std::string(1, drive_)};
    // A leading backslash leaves the list empty, so "\a" starts at the top of the drive, while "a"
    // is added to the current names.
    if (p[0] != '\\') r.parts = currentParts_;
  }

  const bool trailingSeparator = p.size() > pos && p.back() == '\\';
  while (pos < p.size()) {
    if (p[pos] == '\\') {
      ++pos;
      continue;
    }
    // After the last name find gives npos, which min turns into the end of the path.
    const std::size_t end = std::min(p.find('\\', pos), p.size());
    const std::string name = TrimName(p.substr(pos, end - pos));
    pos = end;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // With nothing left to remove, a further ".." is ignored, so the names cannot climb above
      // the drive or share folder.
      if (!r.parts.empty()) r.parts.pop_back();
      continue;
    }
    if (HasBadCharacter(name)) {
      // The host path is still empty at this point, so callers have to look at `invalid` before
      // they use it.
      r.invalid = kErrorInvalidName;
      return r;
    }
    r.parts.push_back(name);
  }

  // Look each name up without regard to case; once one is missing, the rest are too.
  std::string host = root_;
  for (const std::string& name : lead) host += "/" + name;
  bool missing = false;
  for (const std::string& name : r.parts) {
    r.parent = host;
    std::string candidate = host + "/" + name;
    struct stat st {};
    // Trying the exact name first spares the listing and settles the choice when names differ only
    // in case. lstat does not follow links, so a link whose target is gone still counts as
    // present.
    if (!missing && ::lstat(candidate.c_str(), &st) != 0) {
      std::vector<std::string> names;
      missing = true;
      if (ListHostFolder(host, names)) {
        // Folders are listed in no fixed order. Sorting makes the result repeatable: "README"
        // answers to "readme" before "Readme" does, as capitals sort first, and short names get
        // the same numbers for the same set of names.
        std::sort(names.begin(), names.end());
        for (const std::string& existing : names) {
          if (EqualIgnoringAsciiCase(existing, name)) {
            candidate = host + "/" + existing;
            missing = false;
            break;
          }
        }
        // Short names come last, so an entry really called "RELEAS~1.HTM" wins over a long name
        // that would be shortened to it.
        if (missing) {
          if (const auto longName = LongNameOfShortName(names, name)) {
            candidate = host + "/" + *longName;
            missing = false;
          }
        }
      }
    }
    host = candidate;
  }
  r.host = host;
  // "C:\" has no names below the drive, so a root gets neither the slash nor the flag.
  if (trailingSeparator && !r.parts.empty()) {
    r.host += "/";
    r.trailingSeparator = true;
  }
  return r;
}

// Keeps the Windows names, not the host path, so later calls of Map look them up afresh. The
// folder must be a valid result on a drive: a share's server and share names are not in `parts`
// and would be lost. Whether it exists is not checked.
void RootedPathMap::SetCurrentDirectory(const MappedPath& folder) {
  drive_ = folder.drive;
  currentParts_ = folder.parts;
}

std::string RootedPathMap::FullLongPath(const MappedPath& mapped) const {
  // The host path holds the names as stored: "/c/a/b" or "/unc/server/share/a/b"
  // below the root, "/" at the end for a trailing backslash.
  std::vector<std::string> names;
  const std::string below = mapped.host.substr(root_.size());
  // "/c/a" gives "c" and "a". With a slash at the end, `at` lands exactly on the size and one
  // empty name is added, which becomes the trailing backslash below.
  for (std::size_t at = 1; at <= below.size();) {
    const std::size_t end = std::min(below.find('/', at), below.size());
    names.push_back(below.substr(at, end - at));
    at = end + 1;
  }
  std::string text;
  std::size_t first = 0;  // the first name below the drive or share
  if (mapped.unc && names.size() >= 3) {
    text = "\\\\" + names[1] + "\\" + names[2];
    first = 3;
  } else {
    text =
        std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(mapped.drive))));
    text += ":";
    first = 1;
    if (names.size() == first) return text + "\\";
  }
  for (std::size_t n = first; n < names.size(); ++n) text += "\\" + names[n];
  return text;
}

// Gives the names as they were passed to Map, so unlike FullLongPath it does not show the stored
// letter case or long names.
std::string RootedPathMap::CurrentDirectory() const {
  std::string text(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive_))));
  text += ":";
  if (currentParts_.empty()) return text + "\\";
  for (const std::string& name : currentParts_) text += "\\" + name;
  return text;
}

}  // namespace tolvane::platform
