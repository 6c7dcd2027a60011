#pragma once
// How the run writes a small file it keeps (the release state, the commit's
// journal): never in place. The whole text goes to a file beside it, is flushed to
// the disk, and only then takes the kept file's name in one step, so that a power
// cut or a kill leaves the old file or the new one, never a torn one.

#include <string>

#include "platform/FileSystem.h"

namespace tolvane::update {

// Writes `text` to `path` (made or emptied), flushed to the disk. False on any
// failure; a half-written file is deleted.
bool WriteFlushed(platform::FileSystem& fs, const std::string& path, const std::string& text);

// Writes `text` to `next`, flushed, then puts it in place of `path`. False on any
// failure; `path` then holds what it held.
bool ReplaceWithText(platform::FileSystem& fs, const std::string& next, const std::string& path,
                     const std::string& text);

}  // namespace tolvane::update
