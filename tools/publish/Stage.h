#pragma once
// The server's tree of a release laid out in a folder, ready for any FTP client to
// upload: the list and its signature, each listed file under its server path in
// the clients' code page (the bytes clients ask for), and each customer folder at
// every place clients look for it. With the order of upload that keeps clients
// safe: files first with their compressed forms and patches, then the other customer files (logo,
// stop flag), the next build, the version file and its signature, the list with its signature and
// manifest last.

#include <string>
#include <vector>

namespace tolvane::publish {

struct StageOptions {
  std::string release;                 // the release folder, the server's tree (UTF-8 names)
  std::string list;                    // the upgrade list (its .sig beside it, if any)
  std::string manifest;                // how the list was written; empty: none to upload
  std::string out;                     // made; must not exist or be empty
  std::vector<std::string> companies;  // empty: every folder of <release>/Tessaline/CompanyCode
  int codePage = 1252;
  std::string notes;  // the release notes, staged beside the list; empty: none
  // The release folder is a staged tree already (promote, rollback): its names
  // are the bytes clients ask for, not UTF-8.
  bool namesAsServed = false;
};

// Where the release notes go beside a list: LIST.notes (/Tessaline/UpGradeList.Txt.notes
// on the server), which verify shows; clients never fetch it.
std::string NotesBeside(const std::string& listPath);

struct UploadStep {
  std::string title;
  std::vector<std::string> serverPaths;  // in the clients' code page
  // Uploaded under temporary names, then renamed into place one right after the
  // other, so that clients never see one without the others.
  bool renamedIntoPlace = false;
};

struct StagedRelease {
  std::vector<UploadStep> order;
  std::vector<std::string> warnings;
};

// PublishError when a listed file is missing from the release or differs from its
// row (size, digest), likewise a compressed file or patch its lines name (from
// RELEASE.deltas/forms/), when a named customer folder is missing, or when a customer
// folder's next build or logo differs from what its version file names. The tree
// is laid out in OUT.partial and renamed to OUT when complete; a refused staging
// leaves neither.
StagedRelease StageRelease(const StageOptions& options);

// An lftp command file that uploads `out` in that order (the version files and the
// list with their signatures under temporary names, renamed into place), below
// the server folder `under` ("/beta" for a channel; "" for the login's root).
std::string LftpScript(const StagedRelease& staged, const std::string& out,
                       const std::string& under = "");

// A shell script that uploads `out` in that order to a web server's folder or an
// object store, through a copy command the publisher names (no renames there:
// each signature goes up right after its file, and a client between the two takes
// nothing from that pair on that run).
std::string WebUploadScript(const StagedRelease& staged, const std::string& out);

}  // namespace tolvane::publish
