#include "tools/publish/Verify.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "tools/publish/FixedLocale.h"
#include "tools/publish/ListRows.h"
#include "tools/publish/SystemCrypto.h"
#include "update/Convert.h"
#include "update/CustomerFolder.h"
#include "update/ListFetch.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"
#include "update/SafeDownload.h"

namespace tolvane::publish {

namespace {

class DigestSink : public net::DataSink {
 public:
  explicit DigestSink(std::unique_ptr<platform::Sha256> hash) : hash_(std::move(hash)) {}
  void Write(const char* data, std::size_t size) override { hash_->Update(data, size); }
  std::optional<platform::Sha256Digest> Finish() { return hash_->Finish(); }

 private:
  std::unique_ptr<platform::Sha256> hash_;
};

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
        for (Finding& f : LintList(*list, options_.lint)) report_.findings.push_back(std::move(f));
        const ListContent content = ReadListRows(*list);
        if (!options_.keys.empty()) CheckDigestLines(content);
        CheckFiles(content);
        if (!update::Trim(options_.companyCode).empty()) CheckCustomerFolders(content);
      }
    } catch (const net::FtpError& e) {
      Fault(std::string("the connection failed: ") + e.what());
    }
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

  void CheckFiles(const ListContent& content) {
    std::string folder;
    bool inFolder = false;
    bool deepWithoutDigests = false;
    for (const ListRow& row : content.rows) {
      FileSeen seen{row.serverFolder + row.fields.name, row.fields.size, -1, "ok"};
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
        seen.status = "size differs";
        Fault(seen.serverPath + " has " + std::to_string(seen.serverSize) + " bytes, the list " +
                  row.fields.size + ": clients fetch it and throw it away on every run",
              row.line);
      } else if (options_.deep && row.sha256) {
        if (FetchDigest(row.fields.name) != row.sha256) {
          seen.status = "digest differs";
          Fault(seen.serverPath + ": its SHA-256 is not the one listed", row.line);
        } else {
          seen.status = "ok, digest checked";
        }
      } else if (options_.deep) {
        deepWithoutDigests = true;
      }
      report_.files.push_back(seen);
    }
    if (deepWithoutDigests) Warn("--deep: rows without SHA256 lines were checked by size only");
  }

  void CheckCustomerFolders(const ListContent& content) {
    for (const CustomerPlace& place : CustomerPlaces(RowFolders(content), options_.companyCode)) {
      report_.customers.push_back(CheckCustomerFolder(place));
    }
    const CustomerSeen& first = report_.customers.front();
    for (const CustomerSeen& other : report_.customers) {
      if (!other.entered || !first.entered) continue;
      if (other.version != first.version || other.stopFlag != first.stopFlag ||
          other.nextBuild != first.nextBuild || other.logos != first.logos) {
        Warn(other.place.path + " holds other customer files than " + first.place.path +
             ": clients see one or the other depending on what they fetched");
      }
    }
  }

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
    seen.stopFlag = session_.Size(update::kStopFlagFile) > 0;
    if (seen.stopFlag) {
      Warn(place.path + "/" + update::kStopFlagFile + " is set: the main client gets stop 999");
    }
    if (session_.Size(update::kVersionFile) > update::kMaxVersionFileSize) {
      Fault(place.path + "/" + update::kVersionFile + " is larger than " +
            std::to_string(update::kMaxVersionFileSize >> 10) + " KiB: clients refuse it");
    } else if (const auto version =
                   update::FetchSmallFile(session_, update::kVersionFile,
                                          static_cast<std::size_t>(update::kMaxVersionFileSize))) {
      seen.version = update::OfferedVersion(*version, FixedLocale());
    }
    if (seen.version.empty()) {
      Warn(place.path + ": no " + update::kVersionFile + " naming " + update::kVersionKey +
           "=: no self-update");
    }
    const std::int64_t nextSize = session_.Size(update::kNextBuild);
    if (nextSize >= 0) {
      seen.nextBuild = std::to_string(nextSize) + " bytes";
    } else if (!seen.version.empty()) {
      seen.nextBuild = "missing";
      Warn(place.path + ": " + update::kVersionFile + " names " + seen.version +
           " and there is no " + update::kNextBuild +
           ": clients older than that start the main client instead");
    }
    for (const std::string& logo : update::kLogoFiles) {
      if (session_.Size(logo) >= 0) seen.logos.push_back(logo);
    }
    if (seen.logos.size() > 1) {
      Fault(place.path + ": several logo kinds; clients fetch them all on every run (keep one)");
    }
    return seen;
  }

  net::FtpSession& session_;
  const VerifyOptions& options_;
  std::unique_ptr<platform::ReleaseSignature> signature_;
  VerifyReport report_;
};

std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

}  // namespace

VerifyReport VerifyServer(net::FtpSession& session, const VerifyOptions& options) {
  return Verifier(session, options).Run();
}

std::string FormatReport(const VerifyReport& report) {
  std::string text;
  if (!report.files.empty()) {
    std::size_t width = 12;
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
      if (!c.entered) {
        text += "      missing\n";
        continue;
      }
      std::string logos;
      for (const std::string& l : c.logos) logos += (logos.empty() ? "" : ", ") + l;
      text += std::string("      stop flag ") + (c.stopFlag ? "SET" : "no") + ", version " +
              (c.version.empty() ? "-" : c.version) + ", next build " + c.nextBuild + ", logo " +
              (logos.empty() ? "-" : logos) + "\n";
    }
  }
  return text;
}

}  // namespace tolvane::publish
