#include "tools/publish/StageSignatures.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "tools/publish/CustomerVersionFile.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/SigningRequest.h"
#include "tools/publish/Stage.h"
#include "tools/publish/SystemCrypto.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"

namespace tolvane::publish {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> StagedCodes(const StageOptions& options) {
  return options.companies.empty() ? ReleaseCustomerCodes(options.release) : options.companies;
}

bool Staged(const StageOptions& options, const SigningItem& item) {
  if (item.kind != update::SignedKind::kCustomerFolder) return true;
  const std::string code = fs::path(item.path).parent_path().filename().string();
  const std::vector<std::string> codes = StagedCodes(options);
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::vector<std::string> AgainstRequest(const StageOptions& options, const std::string& file,
                                        const SigningRequest& request) {
  const auto check = SystemSignature({request.key});
  std::vector<std::string> problems;
  for (const SigningItem& item : request.items) {
    if (!Staged(options, item)) continue;
    const std::string path = SigningItemHostPath(file, item);
    const std::string signature = update::SignatureName(path);
    if (!fs::exists(path)) {
      problems.push_back(path + ": missing");
      continue;
    }
    const std::string bytes = ReadFileBytes(path);
    if (BytesSha256(bytes) != item.sha256) {
      problems.push_back(path + ": changed since gen wrote the request");
    } else if (!fs::exists(signature)) {
      problems.push_back(path + ": not signed (no " + fs::path(signature).filename().string() +
                         ")");
    } else if (!VerifiesAs(item.kind, bytes, ReadFileBytes(signature), *check)) {
      problems.push_back(signature + ": does not verify as the " + KindWords(item.kind) +
                         "'s signature under the release key");
    }
  }
  return problems;
}

}  // namespace

std::vector<std::string> UnsignedInRelease(const StageOptions& options, bool keyed) {
  std::vector<std::string> problems;
  std::set<std::string> named;
  const std::string requestFile = SigningRequestPath(options.release);
  if (fs::exists(requestFile)) {
    const SigningRequest request = ParseSigningRequest(ReadFileBytes(requestFile), requestFile);
    problems = AgainstRequest(options, requestFile, request);
    for (const SigningItem& item : request.items) {
      named.insert(fs::weakly_canonical(SigningItemHostPath(requestFile, item)).string());
    }
    keyed = true;
  }
  if (!keyed) return problems;
  // What the request does not name (or every file, without one) needs its signature.
  std::vector<std::string> signedFiles = {options.list};
  for (const std::string& code : StagedCodes(options)) {
    const fs::path version =
        fs::path(ReleaseCustomerFolder(options.release, code)) / update::kVersionFile;
    if (fs::exists(version)) signedFiles.push_back(version.string());
  }
  for (const std::string& path : signedFiles) {
    if (named.count(fs::weakly_canonical(path).string()) != 0) continue;
    if (!fs::exists(update::SignatureName(path))) {
      problems.push_back(path + ": not signed (no " +
                         fs::path(update::SignatureName(path)).filename().string() + ")");
    }
  }
  return problems;
}

void RefuseUnsignedRelease(const StageOptions& options, bool keyed) {
  const std::vector<std::string> problems = UnsignedInRelease(options, keyed);
  if (problems.empty()) return;
  const std::string request = SigningRequestPath(options.release);
  std::string message =
      "a keyed release with files clients would refuse; nothing is staged (" +
      (fs::exists(request)
           ? "sign them on the offline machine: tolvane-publish sign " + request +
                 " --key release-key.pem, and copy the .sig files back"
           : std::string("sign them: gen --key, or sign-folder --key for one customer folder")) +
      "):";
  for (const std::string& p : problems) message += "\n  " + p;
  throw PublishError(message);
}

}  // namespace tolvane::publish
