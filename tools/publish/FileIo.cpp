/*
 * Reads and writes whole files as bytes, with no newline translation, and turns failures into a
 * PublishError that begins with the caller's path.
 */
#include "tools/publish/FileIo.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/publish/PublishError.h"

namespace tolvane::publish {

std::string ReadFileBytes(const std::string& path) {
  // A folder opens as a stream on some systems and fails only mid-read, with the
  // library's words; say what it is instead.
  std::error_code ec;
  // With an error code given, a missing path counts as no folder and goes on to the open below,
  // which reports it.
  if (std::filesystem::is_directory(path, ec)) {
    throw PublishError(path + ": a folder, not a file (give the file's path)");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PublishError(path + ": cannot be read");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PublishError(path + ": read error");
  return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // In the same folder, so the rename below stays on one file system.
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test: closing flushes the buffer, and a full disk may show only then.
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      throw PublishError(path + ": cannot be written");
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::remove(temporary.c_str());
    throw PublishError(path + ": cannot be written (" + ec.message() + ")");
  }
}

}  // namespace tolvane::publish
