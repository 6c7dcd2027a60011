/*
 * Checks a live server over one session and gathers the results into a report of findings, listed
 * files and customer folders. A run logs in, fetches the upgrade list from the product folder,
 * lints it, then checks the files its rows name and the customer folders derived from those rows.
 * The checks share the session's current folder, so each must run while the folder it needs is
 * still entered. Faults become findings and the run goes on, but without a list nothing further is
 * checked. Separate functions start a run and lay out the report's tables as text.
 */
#include "tools/publish/Verify.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "settings/NameValueLines.h"
#include "tools/publish/FixedLocale.h"
#include "tools/publish/ListRows.h"
#include "tools/publish/Manifest.h"
#include "tools/publish/SystemCrypto.h"
#include "update/Convert.h"
#include "update/CustomerFolder.h"
#include "update/ListFetch.h"
#include "update/Places.h"
#include "update/ProgramVersion.h"
#include "update/ReleaseCheck.h"
#include "update/SafeDownload.h"
#include "update/SignedKind.h"
#include "update/VersionFile.h"

namespace tolvane::publish {

namespace {

// Hashes a download as it arrives, so that a listed file of any size can be checked without
// holding it in memory.
class DigestSink : public net::DataSink {
 public:
  explicit DigestSink(std::unique_ptr<platform::Sha256> hash) : hash_(std::move(hash)) {}
  void Write(const char* data, std::size_t size) override { hash_->Update(data, size); }
  std::optional<platform::Sha256Digest> Finish() { return hash_->Finish(); }

 private:
  std::unique_ptr<platform::Sha256> hash_;
};

// Good for a single Run, because the report is moved out to the caller when it returns.
class Verifier {
 public:
  Verifier(net::FtpSession& session, const VerifyOptions& options)
      : session_(session), options_(options), signature_(SystemSignature(options.keys)) {}

  VerifyReport Run() {
    try {
      session_.Connect(options_.host, options_.user, options_.password);
    } catch (const net::FtpError& e) {
      Fault(std::string("cannot log in: ") + e.what());
      return std::move(report_);
    }
    try {
      if (const auto list = FetchList()) {
        // The manifest has to be fetched before CheckFiles runs, since that changes away from the
        // product folder FetchManifest reads from.
        const LintOptions lint =
            options_.readWith ? options_.readWith(*list, FetchManifest()) : options_.lint;
        for (Finding& f : LintList(*list, lint)) report_.findings.push_back(std::move(f));
        const ListContent content = ReadListRows(*list);
        if (!options_.keys.empty()) CheckDigestLines(content);
        CheckFiles(content);
        if (!update::Trim(options_.companyCode).empty()) CheckCustomerFolders(content);
      }
    } catch (const net::FtpError& e) {
      // A connection that breaks half way ends the checks, but the findings and entries gathered
      // until then stay in the report.
      Fault(std::string("the connection failed: ") + e.what());
    }
    // Reached after a broken check as well as a complete one, but not after a failed login, which
    // has already returned.
    session_.Quit();
    return std::move(report_);
  }

 private:
  void Fault(const std::string& message, int line = 0) {
    report_.findings.push_back({line, Severity::kError, message});
  }
  void Warn(const std::string& message, int line = 0) {
    report_.findings.push_back({line, Severity::kWarning, message});
  }

  // Any FtpError here counts as a folder that cannot be entered, so the caller can report it and
  // go on with the next one instead of ending the run.
  bool Enter(const std::string& folder) {
    try {
      session_.ChangeDir(folder);
      return true;
    } catch (const net::FtpError&) {
      return false;
    }
  }

  // The digest of a server file, fetched whole; nothing when it cannot be fetched.
  std::optional<platform::Sha256Digest> FetchDigest(const std::string& name) {
    DigestSink sink(signature_->NewSha256());
    try {
      session_.Get(name, sink);
    } catch (const net::FtpError&) {
      return std::nullopt;
    }
    return sink.Finish();
  }

  // The signature beside `name` (in the current folder), fetched as clients fetch
  // it, within their size limit.
  std::optional<std::string> FetchSignature(const std::string& name) {
    return update::FetchSmallFile(session_, update::SignatureName(name), update::kMaxSignatureSize);
  }

  // Leaves the session in the product folder on success. A missing or empty list gives nothing and
  // so ends the checks, while a bad signature is only reported: the list is still returned, so its
  // rows and files get checked too.
  std::optional<std::string> FetchList() {
    const std::string root = update::kServerProductFolder;
    if (!Enter(root)) {
      Fault(root + " cannot be entered: clients go straight to the hand-off");
      return std::nullopt;
    }
    const auto list = update::FetchSmallFile(session_, update::kServerUpgradeList,
                                             static_cast<std::size_t>(update::kMaxListSize));
    if (!list || list->empty()) {
      Fault(root + "/" + update::kServerUpgradeList + (list ? " is empty" : " cannot be fetched") +
            ": clients update nothing");
      return std::nullopt;
    }
    if (!options_.keys.empty() &&
        !VerifiesAs(update::SignedKind::kUpgradeList, *list,
                    FetchSignature(update::kServerUpgradeList), *signature_)) {
      Fault(update::SignatureName(update::kServerUpgradeList) +
            " is missing or does not verify under the given key: signed clients refuse the list");
    }
    return list;
  }

  // The manifest beside the list (in the product folder, entered by FetchList).
  std::optional<std::string> FetchManifest() {
    return update::FetchSmallFile(session_, ManifestBeside(update::kServerUpgradeList),
                                  static_cast<std::size_t>(2 * update::kMaxListSize));
  }

  // Called only when keys are given, as these lines matter to clients that hold release keys. The
  // missing serial is one fault for the whole list; missing digests are reported for each row at
  // its own line.
  void CheckDigestLines(const ListContent& content) {
    if (content.serial.empty()) {
      Fault("a signed list without a SERIAL line: clients that took a numbered release refuse it");
    }
    for (const ListRow& row : content.rows) {
      if (!row.sha256) {
        Fault("no SHA256 line before it: clients with release keys skip the row", row.line);
      }
    }
  }

  // Compares each row with the server from the cheapest test to the dearest: folder, presence,
  // size, then (with deep) the digest. The first one that fails decides the status, so a file of
  // the wrong size is not downloaded. Every row gets an entry in the report, whatever its outcome.
  void CheckFiles(const ListContent& content) {
    std::string folder;
    bool inFolder = false;
    bool deepWithoutDigests = false;
    for (const ListRow& row : content.rows) {
      FileSeen seen{row.serverFolder + row.fields.name, row.fields.size, -1, "ok"};
      // The folder is changed only when it differs from the previous row's, so rows for A, A, B, A
      // enter A, B and A again. After a failed change inFolder is false and the next row tries
      // again, so no size is ever asked for in the wrong folder.
      if (folder != row.serverFolder || !inFolder) {
        folder = row.serverFolder;
        inFolder = Enter(folder);
      }
      if (!inFolder) {
        seen.status = "folder missing";
        Fault("the server folder '" + row.serverFolder +
                  "' cannot be entered: clients stop "
                  "fetching there",
              row.line);
        report_.files.push_back(seen);
        continue;
      }
      seen.serverSize = session_.Size(row.fields.name);
      // Stays -1 when the listed size is not a number, which makes the size comparison below pass
      // over the row. A file missing from the server still replaces that status with "missing".
      std::int64_t listed = -1;
      try {
        listed = update::StrToInt(row.fields.size);
      } catch (const update::ConvertError&) {
        seen.status = "size unreadable";
      }
      if (seen.serverSize < 0) {
        seen.status = "missing";
        Fault(seen.serverPath + " is not on the server: clients try it on every run", row.line);
      } else if (listed >= 0 && seen.serverSize != listed) {
        // For example, a row listing 1000 bytes for a file of 1200 ends here.
        seen.status = "size differs";
        Fault(seen.serverPath + " has " + std::to_string(seen.serverSize) + " bytes, the list " +
                  row.fields.size + ": clients fetch it and throw it away on every run",
              row.line);
      } else if (options_.deep && row.sha256) {
        // Both sides are optional and row.sha256 is known to be set, so a download that failed
        // compares unequal and is reported as a differing digest.
        if (FetchDigest(row.fields.name) != row.sha256) {
          seen.status = "digest differs";
          Fault(seen.serverPath + ": its SHA-256 is not the one listed", row.line);
        } else {
          seen.status = "ok, digest checked";
        }
      } else if (options_.deep) {
        // Only remembered here, so that many rows without digests give one warning after the loop
        // rather than one each.
        deepWithoutDigests = true;
      }
      report_.files.push_back(seen);
    }
    if (deepWithoutDigests) Warn("--deep: rows without SHA256 lines were checked by size only");
  }

  // Every folder is checked first and then compared with the first one, because clients may be
  // sent to any of these places. Folders that could not be entered are left out of the comparison,
  // as they already have a fault of their own.
  void CheckCustomerFolders(const ListContent& content) {
    for (const CustomerPlace& place : CustomerPlaces(RowFolders(content), options_.companyCode)) {
      report_.customers.push_back(CheckCustomerFolder(place));
    }
    const CustomerSeen& first = report_.customers.front();
    for (const CustomerSeen& other : report_.customers) {
      if (!other.entered || !first.entered) continue;
      // The nextBuild text holds the size and the outcome of the checks, so "5000 bytes" against
      // "5200 bytes" counts as a difference. Logos are compared by file name.
      if (other.version != first.version || other.versionFile != first.versionFile ||
          other.stopFlag != first.stopFlag || other.nextBuild != first.nextBuild ||
          other.logos != first.logos) {
        Warn(other.place.path + " holds other customer files than " + first.place.path +
             ": clients see one or the other depending on what they fetched");
      }
    }
  }

  // Reads one folder as clients would take it. With keys, the stop flag comes from the version
  // file and counts only if its signature verifies; without keys, it comes from the stop file
  // itself. All steps after Enter, including CheckNextBuild and CheckLogo, rely on this folder
  // staying the current one.
  CustomerSeen CheckCustomerFolder(const CustomerPlace& place) {
    CustomerSeen seen;
    seen.place = place;
    seen.nextBuild = "-";
    seen.entered = Enter(place.path);
    if (!seen.entered) {
      Fault("no customer folder " + place.path + " (" + place.when +
            "): those clients get no stop flag, no logo and no self-update");
      return seen;
    }
    const bool keyed = !options_.keys.empty();
    // A missing file has a negative size, so both a missing and an empty stop file count as not
    // set.
    const bool stopFileSet = session_.Size(update::kStopFlagFile) > 0;
    const std::string where = place.path + "/";
    std::optional<std::string> text;
    // The size is asked first so that an oversized file gets its own message. Its text then stays
    // unset, and it is handled below like a file that is not there.
    if (session_.Size(update::kVersionFile) > update::kMaxVersionFileSize) {
      Fault(where + update::kVersionFile + " is larger than " +
            std::to_string(update::kMaxVersionFileSize >> 10) + " KiB: clients refuse it");
    } else {
      text = update::FetchSmallFile(session_, update::kVersionFile,
                                    static_cast<std::size_t>(update::kMaxVersionFileSize));
    }
    // An absent file is parsed as empty text, so the later checks can use `file` without asking
    // whether there was one.
    const update::VersionFile file = update::ReadVersionFile(text.value_or(""), FixedLocale());
    seen.version = file.version;
    if (text) CheckVersionFileFields(*text, file, where);

    // What clients with release keys take from this folder: only what a version
    // file signed as one vouches for.
    bool vouched = !keyed;
    if (keyed && !text) {
      seen.versionFile = "missing";
      Fault(where + update::kVersionFile +
            " is missing: clients with release keys take no next build, no logo and no stop "
            "flag here");
    } else if (keyed) {
      const auto signature = FetchSignature(update::kVersionFile);
      vouched = VerifiesAs(update::SignedKind::kCustomerFolder, *text, signature, *signature_);
      seen.versionFile = vouched ? "signed" : "signature bad";
      // The same signature is tried again as the other kind only to name the cause: a right key
      // used for the wrong kind of file gets a different message from a missing or broken
      // signature. Either way `vouched` stays false.
      if (!vouched && VerifiesAs(update::SignedKind::kUpgradeList, *text, signature, *signature_)) {
        Fault(where + update::SignatureName(update::kVersionFile) +
              " is signed as an upgrade list, not as a version file: clients with release keys "
              "take no next build, no logo and no stop flag here");
      } else if (!vouched) {
        Fault(where + update::SignatureName(update::kVersionFile) +
              " is missing or does not verify: clients with release keys take no next build, "
              "no logo and no stop flag here");
      }
    } else {
      seen.versionFile = text ? "not checked" : "missing";
    }

    // With keys, a version file that says "set" under a bad signature still gives false here,
    // since such clients take nothing from it.
    seen.stopFlag = keyed ? vouched && file.stopFlag : stopFileSet;
    // Compared only when the version file is vouched for; otherwise clients with keys have no flag
    // from this folder that could disagree with the stop file.
    if (keyed && vouched && file.stopFlag != stopFileSet) {
      Warn(where + update::kStopFlagFile + (stopFileSet ? " is set" : " is not set") +
           ", the signed version file says " + (file.stopFlag ? "set" : "not set") +
           ": clients without release keys see the other");
    }
    if (seen.stopFlag) {
      Warn(where + update::kStopFlagFile + " is set: the main client gets stop 999");
    }

    // Both run even if the signature was bad, so faults in the next build and logo show up in the
    // same run.
    CheckNextBuild(file, where, keyed, seen);
    CheckLogo(file, where, keyed, seen);
    return seen;
  }

  // Lines that are there but that clients cannot read: they act as if absent.
  void CheckVersionFileFields(const std::string& text, const update::VersionFile& file,
                              const std::string& where) {
    // The raw lines are needed because the parsed file leaves a field unset both when its line is
    // absent and when it cannot be read. A key with an empty value counts as absent.
    const std::vector<std::string> lines = settings::SplitLines(text);
    const auto has = [&](const char* key) {
      return !settings::ValueByName(lines, key, FixedLocale()).empty();
    };
    const std::string name = where + update::kVersionFile;
    if (!file.nextBuild && (has(update::kNextBuildSizeKey) || has(update::kNextBuildSha256Key))) {
      Fault(name + ": its " + update::kNextBuildSizeKey + " and " + update::kNextBuildSha256Key +
            " lines are not a valid size and digest: clients with release keys take no next "
            "build");
    }
    if (file.nextBuild && file.version.empty()) {
      Fault(name + " names a next build but no version (" + update::kVersionKey +
            "=): clients never take it");
    }
    if (!file.logo &&
        (has(update::kLogoKey) || has(update::kLogoSizeKey) || has(update::kLogoSha256Key))) {
      Fault(name + ": its " + update::kLogoKey + " lines are not a logo kind, size and digest: " +
            "clients with release keys keep their logo");
    }
    const std::string stop = settings::ValueByName(lines, update::kStopFlagKey, FixedLocale());
    // A value such as "yes" is reported here, while an absent or empty one passes.
    if (!stop.empty() && stop != "0" && stop != "1") {
      Fault(name + ": " + update::kStopFlagKey + "=" + stop +
            " is neither 0 nor 1: clients take it as not set");
    }
  }

  // Tests presence, size, digest and version in that order and stops at the first failure. The
  // outcome is appended to seen.nextBuild, giving for example "5000 bytes, size differs". When the
  // version file names no next build there is nothing to compare with, so that branch gives
  // warnings at most.
  void CheckNextBuild(const update::VersionFile& file, const std::string& where, bool keyed,
                      CustomerSeen& seen) {
    const std::string name = where + update::kNextBuild;
    const std::int64_t size = session_.Size(update::kNextBuild);
    if (size >= 0) seen.nextBuild = std::to_string(size) + " bytes";
    if (!file.nextBuild) {
      if (size >= 0 && keyed) {
        Warn(name + " is there but " + update::kVersionFile +
             " names no next build: clients with release keys never fetch it");
      } else if (size < 0 && !file.version.empty()) {
        seen.nextBuild = "missing";
        Warn(where + update::kVersionFile + " names " + file.version + " and there is no " +
             update::kNextBuild + ": clients older than that start the main client instead");
      }
      return;
    }
    if (size < 0) {
      seen.nextBuild = "missing";
      Fault(name + " is missing; " + update::kVersionFile + " names it: clients older than " +
            file.version + " start the main client instead");
      return;
    }
    if (size != file.nextBuild->size) {
      seen.nextBuild += ", size differs";
      Fault(name + " has " + std::to_string(size) + " bytes, " + update::kVersionFile + " " +
            std::to_string(file.nextBuild->size) + ": clients refuse it");
      return;
    }
    // Without keys or deep the matching size is enough, which spares the download; the report then
    // shows the size alone.
    if (!keyed && !options_.deep) return;
    const auto bytes = update::FetchSmallFile(session_, update::kNextBuild,
                                              static_cast<std::size_t>(file.nextBuild->size));
    if (!bytes) {
      seen.nextBuild += ", cannot be fetched";
      Fault(name + " cannot be fetched: clients start the main client instead");
    } else if (BytesSha256(*bytes) != file.nextBuild->digest) {
      seen.nextBuild += ", digest differs";
      Fault(name + ": its SHA-256 is not the one " + update::kVersionFile +
            " names: clients refuse it");
    } else if (const auto says = update::ReadProgramVersion(*bytes); says != file.version) {
      seen.nextBuild += ", version differs";
      Fault(name + (says ? " says version " + *says : std::string(" has no version resource")) +
            ", " + update::kVersionFile + " names " + file.version +
            ": clients delete it and start the main client");
    } else {
      seen.nextBuild += ", digest and version checked";
    }
  }

  void CheckLogo(const update::VersionFile& file, const std::string& where, bool keyed,
                 CustomerSeen& seen) {
    // Collected in the fixed order of kLogoFiles, so the lists of two folders can be compared
    // directly.
    for (const std::string& logo : update::kLogoFiles) {
      if (session_.Size(logo) >= 0) seen.logos.push_back(logo);
    }
    if (seen.logos.size() > 1) {
      // `where` ends with a slash, which is cut off to name the folder itself.
      Fault(where.substr(0, where.size() - 1) +
            ": several logo kinds; clients fetch them all on every run (keep one)");
    }
    if (!file.logo) {
      if (keyed && !seen.logos.empty()) {
        Warn(where + update::kVersionFile +
             " names no logo: clients with release keys keep the one they have");
      }
      return;
    }
    const std::string name = where + file.logo->name;
    const std::int64_t size = session_.Size(file.logo->name);
    if (size < 0) {
      Fault(name + " is missing; " + update::kVersionFile + " names it");
    } else if (size != file.logo->size) {
      Fault(name + " has " + std::to_string(size) + " bytes, " + update::kVersionFile + " " +
            std::to_string(file.logo->size) + ": clients keep their logo");
    } else if ((keyed || options_.deep) && FetchDigest(file.logo->name) != file.logo->digest) {
      Fault(name + ": its SHA-256 is not the one " + update::kVersionFile +
            " names: clients keep their logo");
    }
  }

  net::FtpSession& session_;
  // Held by reference, so the caller's options must outlive the Verifier.
  const VerifyOptions& options_;
  std::unique_ptr<platform::ReleaseSignature> signature_;
  VerifyReport report_;
};

// Fills up to the column width, so "1200" at width 12 gets eight spaces. Text that is as wide or
// wider is kept whole and gets one space, so that columns never run together.
std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

}  // namespace

VerifyReport VerifyServer(net::FtpSession& session, const VerifyOptions& options) {
  return Verifier(session, options).Run();
}

// Returns the tables of files and customer folders only. The findings are not part of the text;
// the caller prints them separately. A report with neither files nor customers gives an empty
// string.
std::string FormatReport(const VerifyReport& report) {
  std::string text;
  if (!report.files.empty()) {
    std::size_t width = 12;
    // The longest path plus two blanks sets the column, so a path of 20 characters makes it 22
    // wide; short lists keep 12.
    for (const FileSeen& f : report.files) width = std::max(width, f.serverPath.size() + 2);
    text += "What a client finds for each listed file:\n  " + Padded("file", width) +
            Padded("listed", 12) + Padded("server", 12) + "status\n";
    for (const FileSeen& f : report.files) {
      text += "  " + Padded(f.serverPath, width) + Padded(f.listedSize, 12) +
              Padded(f.serverSize < 0 ? "-" : std::to_string(f.serverSize), 12) + f.status + "\n";
    }
  }
  if (!report.customers.empty()) {
    text += "What a client finds in its customer folder:\n";
    for (const CustomerSeen& c : report.customers) {
      text += "  " + c.place.path + "   (" + c.place.when + ")\n";
      // A folder that was not entered has no checked fields to show.
      if (!c.entered) {
        text += "      missing\n";
        continue;
      }
      std::string logos;
      for (const std::string& l : c.logos) logos += (logos.empty() ? "" : ", ") + l;
      text += "      version file " + c.versionFile + ", stop flag " + (c.stopFlag ? "SET" : "no") +
              ", version " + (c.version.empty() ? "-" : c.version) + ",\n      next build " +
              c.nextBuild + ", logo " + (logos.empty() ? "-" : logos) + "\n";
    }
  }
  return text;
}

}  // namespace tolvane::publish
