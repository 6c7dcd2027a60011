#pragma once
// A customer folder's version file (update/VersionFile.h) made from what the folder
// holds: the next build's version (from its version resource), size and SHA-256,
// the logo's name, size and SHA-256, and the stop flag; with a release key, signed
// as SignedKind::kCustomerFolder into vercheck.txt.sig. Clients with release keys act
// on the folder only through that signed file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/VersionFile.h"

namespace tolvane::publish {

struct CustomerVersionFile {
  std::string folder;  // the customer folder on this machine
  update::VersionFile file;
  std::string text;  // vercheck.txt's bytes
  bool signedFile = false;
  std::vector<std::string> warnings;
};

// The version file for the customer folder `folder`. The stop flag is `stopFlag`
// when given, otherwise whether the folder holds a non-empty StopCheck.txt, as
// clients without release keys read it. The customer code is the folder's own
// name when it is .../CompanyCode/<code>/ (a warning otherwise: clients with
// release keys take nothing from a file for no customer). The serial is the
// larger of `serial` and one above the folder's current vercheck.txt's. PublishError, naming the
// file, for a next build without a version resource, one whose version clients cannot compare or
// read back, a next build or logo that is empty or over the clients' bound,
// several logo kinds, and a next build whose version does not compare newer than
// the one the folder's current vercheck.txt names (Rails.h).
CustomerVersionFile MakeCustomerVersionFile(const std::string& folder,
                                            std::optional<bool> stopFlag = std::nullopt,
                                            std::uint64_t serial = 0);

// Writes `made.text` as the folder's vercheck.txt and, with `privateKeyFile`, its
// signature beside it, checked as clients check it before anything is written;
// without a key, removes a signature left by an earlier run (it would not match).
// PublishError, before anything is written, for a signed file naming no customer.
void WriteCustomerVersionFile(CustomerVersionFile& made,
                              const std::optional<std::string>& privateKeyFile);

// The customer folders of a release, <release>/Tessaline/CompanyCode/<code>, by code.
std::vector<std::string> ReleaseCustomerCodes(const std::string& releaseRoot);
std::string ReleaseCustomerFolder(const std::string& releaseRoot, const std::string& code);

// One line for the publisher: what the file names.
std::string DescribeVersionFile(const CustomerVersionFile& made);

}  // namespace tolvane::publish
