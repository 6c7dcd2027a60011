#pragma once
// The smaller forms gen makes of a release's files (update/FileForms.h): the
// compressed file of each file, and a direct patch from each of the file's last
// five released versions, never a chain. Earlier versions are kept by digest in a
// history folder beside the release, RELEASE.deltas/history/ (files/<sha256> and
// versions.txt, one line a file of each release gen wrote); the forms of the
// release go to RELEASE.deltas/forms/, in the server's tree, for stage to upload
// before the list that names them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ReleaseSignature.h"
#include "tools/publish/Manifest.h"

namespace tolvane::publish {

// A released version of a file, as its FILE row listed it.
struct PastVersion {
  std::string sha256;  // hexadecimal
  std::int64_t size = 0;
  std::string date;
  std::string time;
};

struct MadePatch {
  PastVersion base;
  std::string bytes;
  std::size_t baseIndex = 0;  // which of the bases given to MakeForms it was made from
};

struct MadeForms {
  // Offered only when smaller than the file itself (offerCompressed); patches are
  // measured against it either way.
  std::string compressed;
  bool offerCompressed = true;
  std::vector<MadePatch> patches;
  std::vector<std::string> notes;  // patches left out and why, build-stamp-only changes
};

inline constexpr int kPatchBases = 5;
// A patch is kept only when it is at most this share of the compressed file.
inline constexpr double kPatchShareOfCompressed = 0.6;

// The forms of `file`: compressed at level 19 and at level 3 with long matching
// (the smaller kept, in an 8 MiB window), and a patch from each of `bases`, the
// newest first, each tried the same two ways, kept when it passes the 60% rule.
// `baseBytes` gives a base's bytes by digest.
MadeForms MakeForms(const std::string& file, const std::vector<PastVersion>& bases,
                    const std::vector<std::string>& baseBytes);

// The bytes a patch gives applied to `base`, by the client's own decoder; nothing
// when the decoder refuses it. An empty `base` decodes a compressed file.
std::optional<std::string> ApplyPatch(const std::string& patch, const std::string& base,
                                      std::int64_t size);

// gen's part: for each FILE row of `listText` (the manifest's entries in order,
// `hostPaths` their files) the forms made against the history of RELEASE and
// written under RELEASE.deltas/forms/, their ZSTD and PATCH lines put before the
// row, each patch checked to give its file; then the release recorded in the
// history (the last five releases kept). The list with those lines.
std::string AddDeltaForms(const std::string& release, const std::string& listText,
                          const std::vector<ManifestEntry>& manifest,
                          const std::vector<std::string>& hostPaths,
                          std::vector<std::string>& warnings);

// A released version of a file kept in RELEASE's history, by its digest; nothing
// when the history does not hold it (or there is none on this machine).
std::optional<std::string> HistoryFile(const std::string& release,
                                       const platform::Sha256Digest& digest);

// The folder of RELEASE's forms, in the server's tree.
std::string DeltaFormsFolder(const std::string& release);

// Every form a list names, checked against RELEASE.deltas/forms/: present, its
// listed size and SHA-256, and with `deep` each patch applied to its base (from the
// history) gives the row's file (its size, and its SHA-256 when listed). The
// problems found, one a line; empty when all is well.
std::vector<std::string> CheckDeltaForms(const std::string& release, const std::string& listText,
                                         bool deep);

}  // namespace tolvane::publish
