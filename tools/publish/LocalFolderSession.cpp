/*
 * Answers size and download calls from the files of one local folder, so client code can run
 * without a server. PathOf turns a name into a path or, for a refused name, an empty string, which
 * Size reports as -1 and GetFrom as a 550 error.
 */
#include "tools/publish/LocalFolderSession.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace tolvane::publish {

namespace fs = std::filesystem;

std::string LocalFolderSession::PathOf(const std::string& name) const {
  // Only names in the folder itself, as the customer folder's files are.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return std::string();
  }
  return (fs::path(folder_) / name).string();
}

std::int64_t LocalFolderSession::Size(const std::string& name) {
  const std::string path = PathOf(name);
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) return -1;
  const auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

void LocalFolderSession::Get(const std::string& source, net::DataSink& destination) {
  GetFrom(source, destination, 0);
}

bool LocalFolderSession::GetFrom(const std::string& source, net::DataSink& destination,
                                 std::int64_t offset) {
  const std::string path = PathOf(source);
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) throw net::FtpError("550 " + source + ": no such file");
  in.seekg(offset);
  if (events.onBegin) events.onBegin();
  std::vector<char> block(64 * 1024);
  std::int64_t sent = 0;
  try {
    // The last read is usually short and fails, yet still holds data: 100000 bytes arrive as 65536
    // and then 34464.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      destination.Write(block.data(), static_cast<std::size_t>(in.gcount()));
      // Counts from the offset, not from the start of the file.
      sent += in.gcount();
      if (events.onProgress) events.onProgress(sent);
    }
  } catch (const std::exception& e) {
    // onEnd pairs with onBegin on failure too, and a failing destination reaches the caller as
    // FtpError.
    if (events.onEnd) events.onEnd();
    throw net::FtpError(e.what());
  }
  if (events.onEnd) events.onEnd();
  return true;
}

}  // namespace tolvane::publish
