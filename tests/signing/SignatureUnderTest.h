#pragma once
// The platform's implementation of the release signature check: OpenSSL natively,
// CNG in the Windows build (run under Wine).

#include <memory>
#include <utility>
#include <vector>

#include "platform/ReleaseSignature.h"
#if defined(_WIN32)
#include "platform/win32/Win32ReleaseSignature.h"
#else
#include "platform/openssl/OpenSslReleaseSignature.h"
#endif

namespace tolvane::testing {

inline std::unique_ptr<platform::ReleaseSignature> SignatureUnderTest(
    std::vector<platform::ReleaseKey> keys) {
#if defined(_WIN32)
  return std::make_unique<platform::Win32ReleaseSignature>(std::move(keys));
#else
  return std::make_unique<platform::OpenSslReleaseSignature>(std::move(keys));
#endif
}

}  // namespace tolvane::testing
