/*
 * Makes, records and checks the smaller forms in which clients can fetch a listed file: a zstd
 * frame of the whole file, and patches from earlier released versions. AddDeltaForms walks the
 * upgrade list, puts the form lines before the FILE row they belong to, and writes the form files
 * to a folder beside the release. A history folder next to it holds the past versions' bytes under
 * their SHA-256 and a versions.txt naming them; it supplies the patch bases and is brought up to
 * date at the end of each run. CheckDeltaForms later reads the finished list and tests the stored
 * forms against it, using the same history to apply patches.
 */
#include "tools/publish/DeltaForms.h"

#include <zstd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "tools/publish/FileIo.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/SystemCrypto.h"
#include "update/FileForms.h"
#include "update/FrameDecoder.h"
#include "update/PendingLines.h"
#include "update/ReleaseCheck.h"
#include "update/UpgradeList.h"

namespace tolvane::publish {

namespace {

namespace fs = std::filesystem;

// One zstd frame of `content` with its size and checksum, `prefix` its patch base.
std::string Compress(const std::string& content, const std::string& prefix, int level,
                     bool longMatching, int windowLog) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  if (cctx == nullptr) throw PublishError("no memory for zstd");
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, windowLog);
  if (longMatching) ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
  // zstd only refers to the prefix and does not copy it, so `prefix` must stay alive until the
  // compression call returns. It holds for one frame. The decoder must be given the same bytes, or
  // the frame cannot be read.
  if (!prefix.empty()) ZSTD_CCtx_refPrefix(cctx, prefix.data(), prefix.size());
  // compressBound gives the worst case for this input, so the single call below has room even for
  // content that grows; the string is cut to the real size afterwards.
  std::string frame(ZSTD_compressBound(content.size()), '\0');
  const std::size_t size =
      ZSTD_compress2(cctx, frame.data(), frame.size(), content.data(), content.size());
  // The context is freed before the error check so that the throw does not leak it. `size` is a
  // plain number that carries the error code itself.
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(size)) throw PublishError(std::string("zstd: ") + ZSTD_getErrorName(size));
  frame.resize(size);
  return frame;
}

// The smaller of level 19 and level 3 with long matching.
std::string Smallest(const std::string& content, const std::string& prefix, int windowLog) {
  // Neither setting wins for all content: level 19 searches harder, while long matching finds
  // repeats far apart, as in a large file patched from its base. Both are tried, at the cost of
  // compressing twice; a tie goes to level 19.
  std::string high = Compress(content, prefix, 19, false, windowLog);
  std::string fast = Compress(content, prefix, 3, true, windowLog);
  return fast.size() < high.size() ? fast : high;
}

// The window a patch needs to reach from the new file's end back to the base's
// start, within the client's limit.
int PatchWindowLog(std::size_t old, std::size_t next) {
  // Starts at 10, zstd's smallest window, and doubles until old and new fit together. For 3000 and
  // 2000 bytes it stops at 13, since 4096 is below 5000 and 8192 is not, provided the client's
  // limit allows 13. At the limit it stops even if the sum does not fit; the patch is then still
  // valid but may be larger.
  int log = 10;
  while (log < update::kPatchWindowLog && (std::size_t{1} << log) < old + next) ++log;
  return log;
}

// Equal but for a PE image's build stamp and checksum (COFF TimeDateStamp, the
// optional header's CheckSum): the build changed nothing else.
bool EqualButForBuildStamp(const std::string& a, const std::string& b) {
  // The size check comes first because a difference in length already means a real change, and
  // 0x40 bytes are needed to read the header offset at 0x3c.
  if (a.size() != b.size() || a.size() < 0x40 || a.compare(0, 2, "MZ") != 0) return false;
  const auto peAt = [](const std::string& s) {
    return std::size_t(static_cast<unsigned char>(s[0x3c])) |
           std::size_t(static_cast<unsigned char>(s[0x3d])) << 8;
  };
  const std::size_t pe = peAt(a);
  // The bound covers the checksum's last byte, at pe + 0x5b, so both replacements below stay
  // inside the strings and keep their length.
  if (pe != peAt(b) || pe + 0x5c > a.size()) return false;
  std::string x = a, y = b;
  for (std::string* s : {&x, &y}) {
    // TimeDateStamp follows the 4-byte signature, the machine and the section count, so it sits at
    // pe + 8. CheckSum is 0x40 into the optional header, which starts at pe + 0x18, so it sits at
    // pe + 0x58.
    s->replace(pe + 8, 4, 4, '\0');
    s->replace(pe + 0x58, 4, 4, '\0');
  }
  // Identical files give false: the note is meant for builds that differ in these fields alone.
  return x == y && a != b;
}

void WriteMade(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  WriteFileBytes(path, bytes);
}

std::string HistoryFolder(const std::string& release) { return release + ".deltas/history"; }
std::string FormPath(const std::string& release, const std::string& serverPath) {
  return DeltaFormsFolder(release) + serverPath;
}

// versions.txt: "<release number>\t<server path>\t<sha256>\t<size>\t<date>\t<time>".
struct Recorded {
  // The release number is the history's own count, not a product version. Lines are kept in rising
  // order of it, which AddDeltaForms relies on to find the last release and to walk back from the
  // newest.
  int release = 0;
  std::string serverPath;
  PastVersion version;
};

std::vector<Recorded> LoadHistory(const std::string& release) {
  std::vector<Recorded> out;
  const std::string path = HistoryFolder(release) + "/versions.txt";
  // No versions.txt means no history yet, so the first run gets an empty list and becomes release
  // 1.
  if (!fs::exists(path)) return out;
  std::istringstream in(ReadFileBytes(path));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() != 6) throw PublishError(path + ": a line that is not 6 fields: " + line);
    out.push_back({std::stoi(f[0]), f[1], {f[2], std::stoll(f[3]), f[4], f[5]}});
  }
  return out;
}

}  // namespace

std::string DeltaFormsFolder(const std::string& release) { return release + ".deltas/forms"; }

std::optional<std::string> HistoryFile(const std::string& release,
                                       const platform::Sha256Digest& digest) {
  const std::string path = HistoryFolder(release) + "/files/" + update::Sha256Hex(digest);
  if (!fs::is_regular_file(path)) return std::nullopt;
  return ReadFileBytes(path);
}

std::optional<std::string> ApplyPatch(const std::string& patch, const std::string& base,
                                      std::int64_t size) {
  std::string out;
  try {
    // `size` is the length of the file the patch should give, not of the patch. A refusal by the
    // decoder is turned into an empty result, so callers can treat a bad patch and a wrong result
    // alike.
    const auto decoder = update::NewFrameDecoder(
        size, [&out](const char* data, std::size_t n) { out.append(data, n); }, base);
    decoder->Feed(patch.data(), patch.size());
    decoder->Finish();
  } catch (const update::FrameRefused&) {
    return std::nullopt;
  }
  return out;
}

MadeForms MakeForms(const std::string& file, const std::vector<PastVersion>& bases,
                    const std::vector<std::string>& baseBytes) {
  MadeForms made;
  made.compressed = Smallest(file, {}, update::kCompressedWindowLog);
  // Bytes that do not compress (already compressed, random) would cost clients more
  // as a frame than whole.
  if (made.compressed.size() >= file.size()) {
    // The frame stays in `made.compressed` although it is not offered, because its size is still
    // the measure for the patches below.
    made.offerCompressed = false;
    made.notes.push_back("no compressed form: " + std::to_string(made.compressed.size()) +
                         " bytes, not smaller than the file");
  }
  const auto limit = static_cast<std::size_t>(update::kMaxPatchedFileSize);
  // `bases` and `baseBytes` run in parallel, newest version first, so index 0 is the file's last
  // different version. A base that gives no patch is passed over and the older ones are still
  // tried.
  for (std::size_t i = 0; i < bases.size() && i < baseBytes.size(); ++i) {
    const std::string& base = baseBytes[i];
    if (i == 0 && EqualButForBuildStamp(base, file)) {
      made.notes.push_back("equal to its last version but for the build stamp");
    }
    if (base.size() > limit || file.size() > limit) {
      made.notes.push_back("no patch from " + bases[i].sha256.substr(0, 16) + ": over 64 MiB");
      continue;
    }
    // A patch must save enough over the compressed form, which needs no base at all. With a
    // compressed form of 1000 bytes and the 60% the note speaks of, a patch of 590 bytes is kept
    // and one of 610 is dropped.
    std::string patch = Smallest(file, base, PatchWindowLog(base.size(), file.size()));
    if (static_cast<double>(patch.size()) >
        kPatchShareOfCompressed * static_cast<double>(made.compressed.size())) {
      made.notes.push_back("no patch from " + bases[i].sha256.substr(0, 16) + ": " +
                           std::to_string(patch.size()) + " bytes, over 60% of the compressed " +
                           std::to_string(made.compressed.size()));
      continue;
    }
    // The index goes along because `patches` can be shorter than `bases`; it leads the caller back
    // to the base's bytes for the check.
    made.patches.push_back({bases[i], std::move(patch), i});
  }
  return made;
}

// Entry n of `manifest` and of `hostPaths` must describe the n-th FILE row of the list, since rows
// are matched by count alone and not by name. Returns the list with the form lines added; the
// caller has to use that text, because the form files on disk belong to it.
std::string AddDeltaForms(const std::string& release, const std::string& listText,
                          const std::vector<ManifestEntry>& manifest,
                          const std::vector<std::string>& hostPaths,
                          std::vector<std::string>& warnings) {
  const std::vector<Recorded> history = LoadHistory(release);
  // History lines are in release order, so the last one carries the highest number. `releases`
  // gets each number once, which works by comparing neighbours for the same reason.
  const int last = history.empty() ? 0 : history.back().release;
  std::vector<int> releases;
  for (const Recorded& r : history) {
    if (releases.empty() || releases.back() != r.release) releases.push_back(r.release);
  }
  // Forms are made anew on each run, so the old folder goes first and no form of an earlier list
  // is left behind. The history lies outside it and is kept.
  fs::remove_all(DeltaFormsFolder(release));

  std::string out;
  std::vector<Recorded> now;
  std::size_t row = 0;
  for (update::PendingLines lines(listText); !lines.Empty(); lines.PopFront()) {
    const std::string line(lines.Front());
    const update::ListCommand command = update::SplitCommand(line);
    if (command.keyword == update::Keyword::kFile && row < manifest.size()) {
      const ManifestEntry& entry = manifest[row];
      const std::string file = ReadFileBytes(hostPaths[row]);
      const update::FileFields fields = update::SplitFileFields(command.operand);
      ++row;
      // The file's earlier versions, newest first, each digest once: every patch
      // is made from one released version directly.
      std::vector<PastVersion> bases;
      std::vector<std::string> baseBytes;
      // Starting with the file's own digest keeps the current version from becoming its own base.
      std::set<std::string> seen{entry.sha256};
      for (auto r = history.rbegin(); r != history.rend() && bases.size() < kPatchBases; ++r) {
        // The path is compared before the digest is inserted, so another file with equal bytes
        // does not use up a digest. If a path went A, B, A and is now C, the walk back takes A,
        // then B, and skips the older A.
        if (r->serverPath != entry.serverPath || !seen.insert(r->version.sha256).second) continue;
        bases.push_back(r->version);
        baseBytes.push_back(ReadFileBytes(HistoryFolder(release) + "/files/" + r->version.sha256));
      }
      // Recorded for unchanged files as well: a release's lines in the history must name all its
      // files, or the comparison with the next run would see a difference. Date and time are kept
      // as the row spells them, for use in later patch lines.
      now.push_back(
          {last + 1, entry.serverPath, {entry.sha256, entry.size, fields.date, fields.time}});
      // A file no earlier release held, or one that changed: its forms.
      const bool unchanged = !history.empty() && bases.empty() &&
                             std::any_of(history.begin(), history.end(), [&](const Recorded& r) {
                               return r.serverPath == entry.serverPath;
                             });
      // `bases` is empty in two cases. A path new to the history gets a compressed form and no
      // patches; a path whose recorded versions all have today's digest counts as unchanged, and
      // its row goes out without form lines. A file that went A, B and back to A still has B as a
      // base, so it does get forms.
      if (!unchanged) {
        const MadeForms made = MakeForms(file, bases, baseBytes);
        for (const std::string& note : made.notes)
          warnings.push_back(entry.serverPath + ": " + note);
        // "/Tessaline/bin/a.dll" is split into "/Tessaline/bin/" and "a.dll", because the form
        // names are built from the bare file name and stored in the same folder.
        const std::string folder = entry.serverPath.substr(0, entry.serverPath.rfind('/') + 1);
        const std::string name = entry.serverPath.substr(folder.size());
        if (made.offerCompressed) {
          const update::CompressedForm compressed{std::int64_t(made.compressed.size()),
                                                  BytesSha256(made.compressed)};
          out +=
              update::ListLine(update::Keyword::kZstd, update::CompressedFormOperand(compressed)) +
              "\r\n";
          WriteMade(FormPath(release, folder + update::CompressedName(name)), made.compressed);
        }
        for (const MadePatch& patch : made.patches) {
          const auto baseDigest = update::ParseSha256Hex(patch.base.sha256);
          // Checked as a client applies it before it is offered.
          if (ApplyPatch(patch.bytes, baseBytes[patch.baseIndex], entry.size) != file) {
            throw PublishError(entry.serverPath + ": a patch that does not give the file");
          }
          const update::PatchForm form{std::int64_t(patch.bytes.size()),
                                       BytesSha256(patch.bytes),
                                       patch.base.size,
                                       *baseDigest,
                                       patch.base.date,
                                       patch.base.time};
          out += update::ListLine(update::Keyword::kPatch, update::PatchFormOperand(form)) + "\r\n";
          WriteMade(FormPath(release, folder + update::PatchName(name, *baseDigest)), patch.bytes);
        }
      }
      const std::string kept = HistoryFolder(release) + "/files/" + entry.sha256;
      // Stored under its digest, so a copy that exists already has these bytes, and files with
      // equal content share one. It is written before versions.txt names it, so the history does
      // not point to a file still to come.
      if (!fs::exists(kept)) WriteMade(kept, file);
    }
    // The row itself goes out after its form lines. Readers collect forms until the FILE row that
    // closes them, so this order must stay.
    out += line + "\r\n";
  }

  // The history: the earlier releases with this one, the last five kept, and
  // only the files they name. A gen of the same release again replaces nothing.
  std::vector<Recorded> kept;
  const bool same = !history.empty() && [&] {
    // Sets of path and digest, so neither the order of rows nor a changed date or time makes a new
    // release.
    std::set<std::pair<std::string, std::string>> before, after;
    for (const Recorded& r : history) {
      if (r.release == last) before.insert({r.serverPath, r.version.sha256});
    }
    for (const Recorded& r : now) after.insert({r.serverPath, r.version.sha256});
    return before == after;
  }();
  if (!same) releases.push_back(last + 1);
  // With five releases kept, history 1 to 5 and the new 6 make six numbers; the one five from the
  // end is 2, so release 1 is dropped. With five or fewer, 0 keeps them all.
  const int oldest = releases.size() > kPatchBases ? releases[releases.size() - kPatchBases] : 0;
  for (const Recorded& r : history) {
    if (r.release >= oldest) kept.push_back(r);
  }
  if (!same) kept.insert(kept.end(), now.begin(), now.end());
  std::string text;
  std::set<std::string> named;
  for (const Recorded& r : kept) {
    text += std::to_string(r.release) + "\t" + r.serverPath + "\t" + r.version.sha256 + "\t" +
            std::to_string(r.version.size) + "\t" + r.version.date + "\t" + r.version.time + "\n";
    named.insert(r.version.sha256);
  }
  // versions.txt is replaced before old files are deleted. A run stopped in between leaves some
  // unneeded files; the other order could leave the history naming files that are gone, and the
  // next run reads them as bases.
  WriteMade(HistoryFolder(release) + "/versions.txt", text);
  if (!fs::exists(HistoryFolder(release) + "/files")) return out;
  for (const auto& stored : fs::directory_iterator(HistoryFolder(release) + "/files")) {
    // A digest named by any kept release stays, even if the release that first stored it has been
    // dropped.
    if (!named.count(stored.path().filename().string())) fs::remove(stored.path());
  }
  return out;
}

// Gives one message per problem instead of throwing, so a single run reports them together.
// Without `deep` only presence, size and SHA-256 of the form files are tested; with it, frames are
// also decoded and patches applied to their bases.
std::vector<std::string> CheckDeltaForms(const std::string& release, const std::string& listText,
                                         bool deep) {
  std::vector<std::string> problems;
  // The folder lasts until the next folder line, while the forms and the digest below belong to
  // one FILE row and are gathered ahead of it.
  std::string folder;
  std::optional<update::CompressedForm> compressed;
  std::vector<update::PatchForm> patches;
  std::optional<platform::Sha256Digest> digest;
  const auto read = [&](const std::string& serverPath, std::int64_t size,
                        const platform::Sha256Digest& sha) -> std::optional<std::string> {
    const std::string path = FormPath(release, serverPath);
    if (!fs::exists(path)) {
      problems.push_back(serverPath + ": missing");
      return std::nullopt;
    }
    std::string bytes = ReadFileBytes(path);
    if (std::int64_t(bytes.size()) != size || BytesSha256(bytes) != sha) {
      problems.push_back(serverPath + ": not the listed size and SHA-256");
      return std::nullopt;
    }
    return bytes;
  };
  for (update::PendingLines lines(listText); !lines.Empty(); lines.PopFront()) {
    const update::ListCommand command = update::SplitCommand(std::string(lines.Front()));
    if (command.keyword == update::Keyword::kSpath) {
      folder = update::WithTrailingSeparator(command.operand, '/');
    } else if (command.keyword == update::Keyword::kSha256) {
      digest = update::ParseSha256Hex(command.operand);
    } else if (command.keyword == update::Keyword::kZstd) {
      compressed = update::ParseCompressedForm(command.operand);
    } else if (command.keyword == update::Keyword::kPatch) {
      if (auto patch = update::ParsePatchForm(command.operand)) patches.push_back(*patch);
    } else if (command.keyword == update::Keyword::kFile) {
      const update::FileFields f = update::SplitFileFields(command.operand);
      const std::int64_t size = update::ParseFormSize(f.size).value_or(-1);
      std::optional<std::string> file;
      if (compressed) {
        if (auto bytes =
                read(folder + update::CompressedName(f.name), compressed->size, compressed->digest);
            bytes && deep) {
          std::string out;
          try {
            const auto decoder = update::NewFrameDecoder(
                size, [&out](const char* d, std::size_t n) { out.append(d, n); });
            decoder->Feed(bytes->data(), bytes->size());
            decoder->Finish();
            file = out;
          } catch (const update::FrameRefused& e) {
            problems.push_back(folder + update::CompressedName(f.name) + ": " + e.what());
          }
        }
      }
      for (const update::PatchForm& patch : patches) {
        const std::string name = folder + update::PatchName(f.name, patch.baseDigest);
        const auto bytes = read(name, patch.size, patch.digest);
        if (!bytes || !deep) continue;
        // The base comes from the history by the digest in the patch line, the same bytes that a
        // client holding that version has.
        const std::optional<std::string> base = HistoryFile(release, patch.baseDigest);
        if (!base) {
          problems.push_back(name + ": its base is not in the history");
          continue;
        }
        const auto gives = ApplyPatch(*bytes, *base, size);
        // The result is compared with the decoded compressed form and with the row's listed
        // SHA-256, each only when it is there. A row without a compressed form is therefore still
        // checked against its digest.
        if (!gives || (file && *gives != *file) || (digest && BytesSha256(*gives) != *digest)) {
          problems.push_back(name + ": applied to its base it does not give the file");
        }
      }
      // Cleared after each row; otherwise a row without forms would be checked against those of
      // the row before it.
      compressed.reset();
      patches.clear();
      digest.reset();
    }
  }
  return problems;
}

}  // namespace tolvane::publish
