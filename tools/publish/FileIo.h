#pragma once
// Whole files in and out, for the tool's inputs and outputs.

#include <string>

namespace tolvane::publish {

// PublishError naming the file when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Written to a temporary file beside it, then renamed into place, so that a
// failed run leaves the old file. PublishError naming the file.
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace tolvane::publish
