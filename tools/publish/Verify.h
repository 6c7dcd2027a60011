#pragma once
// A live server checked as clients will find it, read only: the list (and its
// signature) read as the manifest beside it says it is written, every listed
// file's size (and digest), its compressed file's and patches' (and that they
// decode to it), and the customer folder at every place where clients
// look for it: its version file (and signature), the next build and logo against
// it, and the next build's own version resource.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/ReleaseServer.h"
#include "platform/ReleaseSignature.h"
#include "tools/publish/CustomerPlaces.h"
#include "tools/publish/Findings.h"
#include "tools/publish/ListLint.h"

namespace tolvane::publish {

struct VerifyOptions {
  std::string host;
  std::string user = "anonymous";
  std::string password = "anonymous@";
  std::string companyCode;                 // empty: no customer folder is checked
  std::vector<platform::ReleaseKey> keys;  // empty: no signature is checked
  bool deep = false;                       // download files that have SHA256 lines
  // The release folder on this machine whose history (RELEASE.deltas/history/)
  // holds the patches' bases, for --deep to apply them; empty: not applied.
  std::string release;
  LintOptions lint;  // how the list is read, unless readWith decides
  // Given the live list and the manifest beside it on the server (nothing when
  // there is none), how the list is read. Unset: `lint`, and no manifest is fetched.
  std::function<LintOptions(const std::string& list, const std::optional<std::string>& manifest)>
      readWith;
};

struct FileSeen {
  std::string serverPath;
  std::string listedSize;
  std::int64_t serverSize = -1;  // -1: missing
  std::string status;            // "ok", or what is wrong
};

struct CustomerSeen {
  CustomerPlace place;
  bool entered = false;
  // As clients take it: with keys, the signed version file's; otherwise StopCheck.txt.
  bool stopFlag = false;
  std::string version;             // Tolvane= of vercheck.txt; empty when there is none
  std::string versionFile;         // "signed", "signature bad", "missing", "not checked" (no keys)
  std::string nextBuild;           // Quendro.exe: "-", a size, and what was checked or is wrong
  std::vector<std::string> logos;  // the logo files the folder holds
};

struct VerifyReport {
  std::vector<Finding> findings;  // by line of the live list; line 0: the server
  std::vector<FileSeen> files;
  std::vector<CustomerSeen> customers;
  std::optional<std::string> notes;  // the release notes beside the live list, if any
};

// Uses `session` for everything (logs in, quits at the end). Faults of the server
// are error findings; a session that cannot log in or fetch the list, too.
VerifyReport VerifyServer(net::ServerSession& session, const VerifyOptions& options);

// The report as a table of what a client would see, then the findings.
std::string FormatReport(const VerifyReport& report);

}  // namespace tolvane::publish
