#pragma once
// Authenticode check of a fetched updater build against the signer of a pinned
// file, by default the running program itself.
//
//   pinned file carries no signature      -> every build is accepted (nothing to pin)
//   build carries no signature, or its signer's signature over it does not verify
//                                          -> refused
//   same signer certificate, byte for byte -> accepted when WinVerifyTrust finds the
//       file's digest intact: success, or a failure that concerns only the trust
//       in the certificate's chain (a self-signed publisher certificate)
//   another certificate                    -> accepted only when WinVerifyTrust
//       succeeds, the chain is trusted for code signing, and the subject equals the
//       pinned certificate's subject

#include <string>

#include "platform/CodeTrust.h"

namespace tolvane::platform {

class Win32CodeTrust : public CodeTrust {
 public:
  // Pins the signer of the running program.
  Win32CodeTrust();
  // Pins the signer of `pinnedFile` instead.
  explicit Win32CodeTrust(std::wstring pinnedFile);

  // `path` in the system's ANSI code page.
  bool AcceptsNextBuild(const std::string& path) override;
  // Compares with the pinned file, by default the running program's.
  bool IsRunningBuild(const std::string& path) override;
  // The running program's own file (GetModuleFileNameW), whatever file is pinned.
  std::string RunningProgramPath() override;
  bool Accepts(const std::wstring& candidate) const;

  const std::wstring& PinnedFile() const { return pinned_; }

 private:
  std::wstring pinned_;
};

}  // namespace tolvane::platform
