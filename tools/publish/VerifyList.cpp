#include "tools/publish/Manifest.h"
#include "tools/publish/Stage.h"
#include "tools/publish/SystemCrypto.h"
#include "tools/publish/VerifyReasons.h"
#include "tools/publish/VerifySteps.h"
#include "update/ListFetch.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"
#include "update/SafeDownload.h"
#include "update/SignedKind.h"

namespace tolvane::publish {

std::optional<std::string> VerifyListFetch(VerifyContext& context) {
  const std::string root = update::kServerProductFolder;
  if (!context.Enter(root)) {
    context.Fault(root + " cannot be entered: clients go straight to the hand-off");
    return std::nullopt;
  }
  const FetchedFile fetched = FetchSaying(context.session, update::kServerUpgradeList,
                                          static_cast<std::size_t>(update::kMaxListSize));
  const std::optional<std::string>& list = fetched.bytes;
  if (!list || list->empty()) {
    const std::string advice = FailureAdvice(fetched.failure);
    context.Fault(root + "/" + update::kServerUpgradeList +
                  (list ? " is empty" : " cannot be fetched (" + fetched.failure + ")") +
                  ": clients update nothing" + (advice.empty() ? "" : "; " + advice));
    return std::nullopt;
  }
  if (context.Keyed() &&
      !VerifiesAs(update::SignedKind::kUpgradeList, *list,
                  context.FetchSignature(update::kServerUpgradeList), *context.signature)) {
    context.Fault(update::SignatureName(update::kServerUpgradeList) +
                  " is missing or does not verify under the given key: signed clients refuse "
                  "the list");
  }
  return list;
}

std::optional<std::string> FetchManifestBeside(VerifyContext& context) {
  return update::FetchSmallFile(context.session, ManifestBeside(update::kServerUpgradeList),
                                static_cast<std::size_t>(2 * update::kMaxListSize));
}

std::optional<std::string> FetchNotesBeside(VerifyContext& context) {
  constexpr std::size_t kLargestNotes = 64 * 1024;
  return update::FetchSmallFile(context.session, NotesBeside(update::kServerUpgradeList),
                                kLargestNotes);
}

void VerifyDigestLines(VerifyContext& context, const ListContent& content) {
  if (content.serial.empty()) {
    context.Fault(
        "a signed list without a SERIAL line: clients that took a numbered release refuse it");
  }
  for (const ListRow& row : content.rows) {
    if (!row.sha256) {
      context.Fault("no SHA256 line before it: clients with release keys skip the row", row.line);
    }
  }
}

}  // namespace tolvane::publish
