#include "update/DurableWrite.h"

#include <exception>
#include <memory>

namespace tolvane::update {

bool WriteFlushed(platform::FileSystem& fs, const std::string& path, const std::string& text) {
  try {
    const std::unique_ptr<platform::WritableFile> file = fs.CreateOrTruncate(path);
    file->Write(text.data(), text.size());
    file->Flush();  // on the disk before its name takes the kept file's place
    file->Close();
  } catch (const std::exception&) {
    fs.DeleteFile(path);
    return false;
  }
  return true;
}

bool ReplaceWithText(platform::FileSystem& fs, const std::string& next, const std::string& path,
                     const std::string& text) {
  if (!WriteFlushed(fs, next, text)) return false;
  if (fs.ReplaceFile(next, path) != 0) {
    fs.DeleteFile(next);
    return false;
  }
  return true;
}

}  // namespace tolvane::update
