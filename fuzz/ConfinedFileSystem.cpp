/*
 * Every call that takes a path runs it through Confine first and then goes on, with its arguments
 * unchanged, to the wrapped file system, whose result is returned as it is. Confine either returns
 * or ends the process, so the wrapped call is reached only with paths that passed. A call with two
 * paths checks both before it starts, and a search checks the folder it would list instead of its
 * pattern.
 */
#include "fuzz/ConfinedFileSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tolvane::fuzz {

// Works on the path's text alone: lexically_normal folds "." and ".." without asking the disk, so
// files that do not exist yet can be checked too. The root folder must itself be in normal form
// with no slash at its end, or the comparison fails for paths below it.
void ConfinedFileSystem::Confine(const std::string& winPath) const {
  const std::string host = inner_.HostPath(winPath);
  if (host.empty()) return;  // names nothing
  const std::string normal = std::filesystem::path(host).lexically_normal().string();
  const std::string& root = inner_.RootFolder();
  // The prefix alone is not enough: with the root /tmp/a, the path /tmp/ab/f begins with it too,
  // but has 'b' instead of '/' at index 6 and is refused. The root itself passes by its equal
  // length.
  if (normal.compare(0, root.size(), root) == 0 &&
      (normal.size() == root.size() || normal[root.size()] == '/')) {
    return;
  }
  std::fprintf(stderr, "broken promise: a Windows path stays inside the root folder\n");
  std::fprintf(stderr, "  path %s\n  names %s\n", winPath.c_str(), normal.c_str());
  std::abort();
}

std::optional<std::uint32_t> ConfinedFileSystem::Attributes(const std::string& path) {
  Confine(path);
  return inner_.Attributes(path);
}

std::uint32_t ConfinedFileSystem::CreateFolder(const std::string& path) {
  Confine(path);
  return inner_.CreateFolder(path);
}

platform::SecuredFolder ConfinedFileSystem::SecureFolder(const std::string& path) {
  Confine(path);
  return inner_.SecureFolder(path);
}

bool ConfinedFileSystem::OnlyInstallerMayWrite(const std::string& path) {
  Confine(path);
  return inner_.OnlyInstallerMayWrite(path);
}

void ConfinedFileSystem::FindEach(const std::string& pattern,
                                  const std::function<bool(const platform::FindEntry&)>& visit) {
  // The folder that the search lists, cut from the pattern as the search cuts it.
  std::string p = pattern;
  std::replace(p.begin(), p.end(), '/', '\\');
  const std::size_t lastSeparator = p.find_last_of('\\');
  if (lastSeparator != std::string::npos) {
    // The separator stays on, because "C:\" is the drive's root while "C:" is the current folder
    // on that drive.
    Confine(p.substr(0, lastSeparator + 1));
  } else if (p.size() >= 2 && p[1] == ':') {
    // A pattern such as "C:*.tmp" searches the drive's current folder.
    Confine(p.substr(0, 2));
  } else {
    Confine(".");
  }
  // The search gets the caller's pattern; the copy with its slashes turned served only the check.
  inner_.FindEach(pattern, visit);
}

bool ConfinedFileSystem::DeleteFile(const std::string& path) {
  Confine(path);
  return inner_.DeleteFile(path);
}

std::uint32_t ConfinedFileSystem::CopyFile(const std::string& from, const std::string& to,
                                           bool failIfExists) {
  Confine(from);
  Confine(to);
  return inner_.CopyFile(from, to, failIfExists);
}

std::uint32_t ConfinedFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
  Confine(from);
  Confine(to);
  return inner_.ReplaceFile(from, to);
}

std::string ConfinedFileSystem::CurrentDirectory() { return inner_.CurrentDirectory(); }

std::optional<std::uint32_t> ConfinedFileSystem::LocalDosStamp(const std::string& path) {
  Confine(path);
  return inner_.LocalDosStamp(path);
}

bool ConfinedFileSystem::SetLocalDosStamp(const std::string& path, std::uint32_t dosStamp) {
  Confine(path);
  return inner_.SetLocalDosStamp(path, dosStamp);
}

std::int64_t ConfinedFileSystem::LengthOpenedForReadWrite(const std::string& path) {
  Confine(path);
  return inner_.LengthOpenedForReadWrite(path);
}

std::optional<std::string> ConfinedFileSystem::ReadWholeFile(const std::string& path) {
  Confine(path);
  return inner_.ReadWholeFile(path);
}

bool ConfinedFileSystem::ReadBlocks(
    const std::string& path, const std::function<bool(const char* data, std::size_t size)>& visit) {
  Confine(path);
  return inner_.ReadBlocks(path, visit);
}

std::optional<std::string> ConfinedFileSystem::FullLongPath(const std::string& path) {
  Confine(path);
  return inner_.FullLongPath(path);
}

std::unique_ptr<platform::WritableFile> ConfinedFileSystem::CreateOrTruncate(
    const std::string& path) {
  Confine(path);
  return inner_.CreateOrTruncate(path);
}

std::unique_ptr<platform::WritableFile> ConfinedFileSystem::OpenForAppend(const std::string& path) {
  Confine(path);
  return inner_.OpenForAppend(path);
}

bool ConfinedFileSystem::AppendToFile(const std::string& path, const std::string& bytes) {
  Confine(path);
  return inner_.AppendToFile(path, bytes);
}

std::optional<std::uint64_t> ConfinedFileSystem::FreeSpace(const std::string& folder) {
  Confine(folder);
  return inner_.FreeSpace(folder);
}

}  // namespace tolvane::fuzz
