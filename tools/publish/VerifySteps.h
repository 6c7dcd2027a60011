#pragma once
// The steps of verify, each of one job, over what they share: the session, the
// options, the signature check and the report they add findings to.

#include <memory>
#include <optional>
#include <string>

#include "tools/publish/ListRows.h"
#include "tools/publish/Verify.h"

namespace tolvane::publish {

class VerifyContext {
 public:
  VerifyContext(net::ServerSession& session, const VerifyOptions& options);

  net::ServerSession& session;
  const VerifyOptions& options;
  std::unique_ptr<platform::ReleaseSignature> signature;
  VerifyReport report;

  bool Keyed() const { return !options.keys.empty(); }
  void Fault(const std::string& message, int line = 0);
  void Warn(const std::string& message, int line = 0);
  // CWD; false when the server refuses it.
  bool Enter(const std::string& folder);
  // The signature beside `name` (in the current folder), fetched as clients fetch
  // it, within their size limit.
  std::optional<std::string> FetchSignature(const std::string& name);
  // The digest of a server file, fetched whole; nothing when it cannot be fetched.
  std::optional<platform::Sha256Digest> FetchDigest(const std::string& name);
};

// The list (and with keys its signature) from the product folder, as clients
// fetch it; nothing, with the fault, when clients would update nothing.
std::optional<std::string> VerifyListFetch(VerifyContext& context);
// The manifest beside the list (in the product folder the list step entered).
std::optional<std::string> FetchManifestBeside(VerifyContext& context);
// The release notes beside the list (in the list's folder, entered already).
std::optional<std::string> FetchNotesBeside(VerifyContext& context);
// With keys: the SERIAL line and a SHA256 line before every row.
void VerifyDigestLines(VerifyContext& context, const ListContent& content);
// Every listed file on the server by its size (and with --deep its digest).
void VerifyListedFiles(VerifyContext& context, const ListContent& content);
// Every row's compressed file and patches on the server: present (a missing one
// is a warning: clients fetch the whole file), their sizes, and with --deep their
// digests, the compressed file decoded and each patch applied to its base from the
// release's history, giving the row's file.
void VerifySmallerForms(VerifyContext& context, const ListContent& content);
// The customer folder at every place clients look for it, checked by the
// client's own customer-folder step.
void VerifyCustomerFolders(VerifyContext& context, const ListContent& content);

}  // namespace tolvane::publish
