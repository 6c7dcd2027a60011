#pragma once
// The VS_VERSIONINFO block of a version resource: a tree of blocks, each a length, a
// value length, a type, a UTF-16 key and its value, with its children after it, every
// part starting on a 32-bit boundary. Read from bytes not yet trusted.

#include <optional>
#include <string_view>

#include "update/ProgramVersion.h"

namespace tolvane::update {

// The product version in `resource`, the whole version resource as stored (its
// first byte on a 32-bit boundary of the image). Nothing when the block tree is
// malformed or holds no non-empty "ProductVersion" string in a StringFileInfo table.
std::optional<ProgramVersionInfo> ParseVersionResource(std::string_view resource);

}  // namespace tolvane::update
