#include <algorithm>

#include "fsutil/FileHelpers.h"
#include "settings/NameValueLines.h"
#include "tools/publish/CustomerPlaces.h"
#include "tools/publish/FixedLocale.h"
#include "tools/publish/PublisherTrust.h"
#include "tools/publish/QuietHost.h"
#include "tools/publish/ScratchInstallation.h"
#include "tools/publish/SystemCrypto.h"
#include "tools/publish/VerifySteps.h"
#include "update/CustomerFolder.h"
#include "update/CustomerFolderRules.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"
#include "update/SafeDownload.h"
#include "update/SignedKind.h"
#include "update/VersionFile.h"

namespace tolvane::publish {

namespace {

// What a client older than every offered build decides in the customer folder
// below `place.serverFolder`: the client's own step, run in a scratch
// installation over the live session.
update::CustomerFolderResult ClientDecision(VerifyContext& context, const CustomerPlace& place) {
  ScratchInstallation scratch;
  platform::PosixFileSystem& fs = scratch.fs();
  fsutil::MakeDirChain(fs, update::kProductFolder);
  fs.SetCurrentDirectory(update::kProductFolder);
  const FixedLocale locale;
  SteadyClock clock;
  QuietWindowHost host;
  update::Gauge gauge(host);
  PublisherTrust trust;
  update::SafeDownload download(context.session, fs, *context.signature, clock);
  update::RunLog log(fs, clock, update::kRunLog);
  update::CustomerFolder folder(
      {context.session, fs, clock, locale, trust, *context.signature, host, gauge, download, log});
  return folder.Check(context.options.companyCode, place.serverFolder, "");
}

std::string Names(const update::VersionFileField& field) {
  std::string names;
  for (const char* name : field.names) names += (names.empty() ? "" : ", ") + std::string(name);
  return names;
}

class FolderCheck {
 public:
  FolderCheck(VerifyContext& context, const CustomerPlace& place)
      : c_(context), where_(place.path + "/") {
    seen_.place = place;
    seen_.nextBuild = "-";
  }

  CustomerSeen Run() {
    const update::CustomerFolderResult decided = ClientDecision(c_, seen_.place);
    seen_.entered = decided.entered;
    if (!seen_.entered || !c_.Enter(seen_.place.path)) {
      seen_.entered = false;
      c_.Fault("no customer folder " + seen_.place.path + " (" + seen_.place.when +
               "): those clients get no stop flag, no logo and no self-update");
      return seen_;
    }
    seen_.versionFile = update::VersionFileStateText(decided.versionFile);
    seen_.stopFlag = decided.stopFlag;
    for (const std::string& logo : update::kLogoFiles) {
      if (c_.session.Size(logo) >= 0) seen_.logos.push_back(logo);
    }
    std::optional<std::string> text;
    if (c_.session.Size(update::kVersionFile) <= update::kMaxVersionFileSize) {
      text = update::FetchSmallFile(c_.session, update::kVersionFile,
                                    static_cast<std::size_t>(update::kMaxVersionFileSize));
    } else {
      c_.Fault(where_ + update::kVersionFile + " is larger than " +
               std::to_string(update::kMaxVersionFileSize >> 10) + " KiB: clients refuse it");
    }
    const update::VersionFile file = update::ReadVersionFile(text.value_or(""), FixedLocale());
    seen_.version = file.version;
    if (text) CheckFields(*text, file);
    if (c_.Keyed()) CheckSignature(decided, text);
    CheckStopFlag(decided);
    CheckNextBuild(decided, file);
    CheckLogo(decided, file);
    if (!c_.Keyed() && text) CheckVouchedFiles(file);
    return seen_;
  }

 private:
  // Lines that are there but that clients cannot take: they act as if absent.
  void CheckFields(const std::string& text, const update::VersionFile& file) {
    const std::string name = where_ + update::kVersionFile;
    const std::vector<update::FieldReading> readings =
        update::ReadFieldReadings(text, FixedLocale());
    const auto& fields = update::VersionFileFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (readings[i] == update::FieldReading::kUnreadable) {
        c_.Fault(name + ": its " + Names(fields[i]) + " lines: " + fields[i].whenUnreadable);
      }
    }
    if (file.nextBuild && file.version.empty()) {
      c_.Fault(name + " names a next build but no version (" + update::kVersionKey +
               "=): clients never take it");
    }
  }

  void CheckSignature(const update::CustomerFolderResult& decided,
                      const std::optional<std::string>& text) {
    const std::string outcome =
        "clients with release keys take no next build, no logo and no stop flag here";
    if (decided.versionFile == update::VersionFileState::kSigned) return;
    if (decided.versionFile == update::VersionFileState::kOtherCustomer) {
      c_.Fault(where_ + update::kVersionFile + " is not signed for customer " +
               c_.options.companyCode + " (its CompanyCode line): " + outcome);
    } else if (decided.versionFile == update::VersionFileState::kNotNewer) {
      c_.Fault(where_ + update::kVersionFile + " has no Serial line: " + outcome);
    } else if (!text) {
      c_.Fault(where_ + update::kVersionFile + " is missing: " + outcome);
    } else if (VerifiesAs(update::SignedKind::kUpgradeList, *text,
                          c_.FetchSignature(update::kVersionFile), *c_.signature)) {
      c_.Fault(where_ + update::SignatureName(update::kVersionFile) +
               " is signed as an upgrade list, not as a version file: " + outcome);
    } else {
      c_.Fault(where_ + update::SignatureName(update::kVersionFile) +
               " is missing or does not verify: " + outcome);
    }
  }

  void CheckStopFlag(const update::CustomerFolderResult& decided) {
    const bool stopFileSet = c_.session.Size(update::kStopFlagFile) > 0;
    if (c_.Keyed() && decided.offer &&
        update::StopFlagTaken(true, decided.offer, stopFileSet) !=
            update::StopFlagTaken(false, decided.offer, stopFileSet)) {
      c_.Warn(where_ + update::kStopFlagFile + (stopFileSet ? " is set" : " is not set") +
              ", the signed version file says " + (decided.stopFlag ? "set" : "not set") +
              ": clients without release keys see the other");
    }
    if (seen_.stopFlag) {
      c_.Warn(where_ + update::kStopFlagFile + " is set: the main client gets stop 999");
    }
  }

  void CheckNextBuild(const update::CustomerFolderResult& decided,
                      const update::VersionFile& file) {
    const std::string name = where_ + update::kNextBuild;
    const std::int64_t size = c_.session.Size(update::kNextBuild);
    if (size >= 0) seen_.nextBuild = std::to_string(size) + " bytes";
    const bool signedOffer = c_.Keyed() && decided.offer;
    if (signedOffer && !decided.offer->nextBuild && size >= 0) {
      c_.Warn(name + " is there but " + update::kVersionFile +
              " names no next build: clients with release keys never fetch it");
    }
    if (!decided.offer || decided.offer->version.empty()) return;
    const std::string& version = decided.offer->version;
    if (decided.nextBuild.accepted) {
      seen_.nextBuild += ", " + decided.nextBuild.decision;
    } else if (size < 0 && !(signedOffer && file.nextBuild)) {
      seen_.nextBuild = "missing";
      c_.Warn(where_ + update::kVersionFile + " names " + version + " and there is no " +
              update::kNextBuild + ": clients older than that start the main client instead");
    } else if (!signedOffer || decided.offer->nextBuild) {
      seen_.nextBuild += (size < 0 ? "missing, " : ", ") + decided.nextBuild.decision;
      c_.Fault(name + ": " + decided.nextBuild.decision + ": clients older than " + version +
               " start the main client instead");
    }
  }

  void CheckLogo(const update::CustomerFolderResult& decided, const update::VersionFile& file) {
    const std::string folder = seen_.place.path;
    if (const auto problem = update::SeveralLogoKinds(folder, seen_.logos)) c_.Fault(*problem);
    if (!c_.Keyed() || !decided.offer) return;
    if (!file.logo) {
      if (!seen_.logos.empty()) {
        c_.Warn(where_ + update::kVersionFile +
                " names no logo: clients with release keys keep the one they have");
      }
      return;
    }
    if (!decided.logo.inPlace) c_.Fault(where_ + file.logo->name + ": " + decided.logo.decision);
  }

  // Without keys the files the version file names are not checked by clients;
  // they are still to match it, as builds with keys will check.
  void CheckVouchedFiles(const update::VersionFile& file) {
    for (const update::VersionFileField& field : update::VersionFileFields()) {
      const std::optional<update::VouchedFile>* vouched = field.vouched(file);
      if (vouched == nullptr || !*vouched) continue;
      const update::VouchedFile& f = **vouched;
      const std::int64_t size = c_.session.Size(f.name);
      if (size < 0) {
        if (f.name != update::kNextBuild) {
          c_.Fault(where_ + f.name + " is missing; " + update::kVersionFile + " names it");
        }
      } else if (size != f.size) {
        c_.Fault(where_ + f.name + " has " + std::to_string(size) + " bytes, " +
                 update::kVersionFile + " " + std::to_string(f.size));
      } else if (c_.options.deep && c_.FetchDigest(f.name) != f.digest) {
        c_.Fault(where_ + f.name + ": its SHA-256 is not the one " + update::kVersionFile +
                 " names");
      }
    }
  }

  VerifyContext& c_;
  const std::string where_;
  CustomerSeen seen_;
};

}  // namespace

void VerifyCustomerFolders(VerifyContext& context, const ListContent& content) {
  auto& customers = context.report.customers;
  for (const CustomerPlace& place :
       CustomerPlaces(RowFolders(content), context.options.companyCode)) {
    customers.push_back(FolderCheck(context, place).Run());
  }
  const CustomerSeen& first = customers.front();
  for (const CustomerSeen& other : customers) {
    if (!other.entered || !first.entered) continue;
    if (other.version != first.version || other.versionFile != first.versionFile ||
        other.stopFlag != first.stopFlag || other.nextBuild != first.nextBuild ||
        other.logos != first.logos) {
      context.Warn(other.place.path + " holds other customer files than " + first.place.path +
                   ": clients see one or the other depending on what they fetched");
    }
  }
}

}  // namespace tolvane::publish
