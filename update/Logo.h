#pragma once
// The customer's logo in the product folder: one of the logo kinds, the one
// fetched last the only one kept.

#include <optional>
#include <string>

#include "update/CustomerFiles.h"
#include "update/VersionFile.h"

namespace tolvane::update {

struct LogoOutcome {
  bool inPlace = false;  // the logo taken or kept is in the product folder now
  std::string decision;  // what was decided, for the publisher
};

class Logo {
 public:
  explicit Logo(const CustomerFolderServices& services) : s_(services), files_(services) {}

  // Without release keys (`vouched` false): every logo kind the server has, up to
  // kMaxLogoSize, each at most once a day. With them: only the logo the signed
  // version file names, of its size and digest, fetched unless the installed one
  // already is it; a version file naming none, or a logo that cannot be had,
  // leaves the installed ones as they are.
  LogoOutcome Take(const VersionFile& offer, bool vouched);

 private:
  // Already in place: with release keys the vouched bytes, without a logo from today.
  bool Current(const WantedFile& wanted, bool vouched);
  void KeepOnly(const std::string& keep);

  CustomerFolderServices s_;
  CustomerFiles files_;
};

}  // namespace tolvane::update
