#pragma once
// With release keys, the run that accepts a next build keeps what it verified: a
// "checked" line of the release state for the next build's path, with the file's
// size, stamp and the vouched digest. The copy mode, run from that next build,
// reads it back and puts in the updater's place only a copy with those bytes.
// The state's folder is one no list line may touch.

#include <optional>
#include <string>

#include "platform/FileSystem.h"
#include "platform/ReleaseSignature.h"
#include "update/ReleaseState.h"

namespace tolvane::update {

// Keeps that the file now at `path` is the verified next build with `digest` and
// saves the state. False when that cannot be done: the file is gone, or the state
// cannot be saved.
bool KeepVerifiedNextBuild(platform::FileSystem& fs, ReleaseState& state, const std::string& path,
                           const platform::Sha256Digest& digest);

// The digest kept for the file at `path`, when the kept line is about this very
// file: the same size and stamp as it has now. Nothing when there is no readable
// state, no line for the path, or the line is about an earlier file of that name
// (one that a build without this record, or an older run, left behind).
std::optional<platform::Sha256Digest> VerifiedDigestOf(platform::FileSystem& fs,
                                                       const std::string& path);

}  // namespace tolvane::update
