#include "tools/publish/SystemCrypto.h"
#include "tools/publish/VerifySteps.h"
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

}  // namespace

VerifyContext::VerifyContext(net::ServerSession& verifySession, const VerifyOptions& verifyOptions)
    : session(verifySession), options(verifyOptions), signature(SystemSignature(options.keys)) {}

void VerifyContext::Fault(const std::string& message, int line) {
  report.findings.push_back({line, Severity::kError, message});
}

void VerifyContext::Warn(const std::string& message, int line) {
  report.findings.push_back({line, Severity::kWarning, message});
}

bool VerifyContext::Enter(const std::string& folder) {
  try {
    session.ChangeDir(folder);
    return true;
  } catch (const net::ServerError&) {
    return false;
  }
}

std::optional<std::string> VerifyContext::FetchSignature(const std::string& name) {
  return update::FetchSmallFile(session, update::SignatureName(name), update::kMaxSignatureSize);
}

std::optional<platform::Sha256Digest> VerifyContext::FetchDigest(const std::string& name) {
  DigestSink sink(signature->NewSha256());
  try {
    session.Get(name, sink);
  } catch (const net::ServerError&) {
    return std::nullopt;
  }
  return sink.Finish();
}

}  // namespace tolvane::publish
