#pragma once
// The steps release, promote and rollback share: what clients of a channel last
// took (the live lists, every channel's staged history, the last list gen wrote),
// and a release folder staged, uploaded, verified live and kept as the channel's
// last release. Each step stops with a PublishError that says what to do.

#include <cstdint>
#include <string>

#include "tools/publish/ReleaseProject.h"

namespace tolvane::publish {

// What clients last took, as far as it can be read.
struct LiveState {
  std::uint64_t serial = 0;
  std::string serialFrom = "no earlier release";
  bool isSigned = false;
  std::string signedFrom;
};

// The first place that holds the highest serial names it.
void Take(LiveState& live, std::uint64_t serial, bool isSigned, const std::string& where);

// The live list of `channel` on each server of the project. A server that cannot
// be reached or refuses the login stops; one without a list yet is a first release.
void ReadLiveChannel(const ReleaseProject& project, const std::string& channel, LiveState& live);

// Every channel's staged releases and the release folder's last list. Serials
// are taken above all of them, so that a client moved from one channel to
// another never meets a serial it took before for other contents; whether the
// release must be signed is read from `channel`'s own only.
void ReadStagedHistory(const ReleaseProject& project, const std::string& channel, LiveState& live);

// Whether a release to `channel` must be signed: its live or staged list is, or
// the project names a key; refused (Rails.h) without a private key unless allowed.
void RequireSigningFor(const ReleaseProject& project, const LiveState& live, bool unsignedAllowed);

struct Publication {
  std::string channel;
  std::string source;  // a release folder, or a staged tree (servedNames)
  bool servedNames = false;
  std::string notes;  // the release notes' file; empty: none
};

// Stages `source` beside the channel's last release, uploads it to each server,
// verifies it live, and makes it the channel's last release (the one before it
// becomes .previous).
void PublishToChannel(const ReleaseProject& project, const Publication& publication);

// The notes staged beside a staged tree's list; "" when it has none.
std::string StagedNotes(const std::string& stagedTree);

}  // namespace tolvane::publish
