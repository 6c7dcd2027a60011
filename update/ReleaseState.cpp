/*
 * Keeps the accepted serials, their digests and the checked files in memory, and moves them to and
 * from a text file. Load fills the state from that file, or from the old serial file when there is
 * none. The two refusal methods only compare, while the accepting and recording ones change the
 * members and set changed_ when something differs. The accepting methods take a lower serial as
 * readily as a higher one, so the matching refusal has to be asked first. Text and Parse must stay
 * in step, as one unknown line makes Parse refuse the whole state.
 */
#include "update/ReleaseState.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "fsutil/FileHelpers.h"
#include "update/Convert.h"
#include "update/DurableWrite.h"
#include "update/ReleaseCheck.h"

namespace tolvane::update {

namespace {

constexpr std::string_view kHeader = "Tolvane release state 1";
constexpr std::string_view kSerialWord = "serial ";
constexpr std::string_view kCheckedWord = "checked ";
constexpr std::string_view kCustomerWord = "customer ";
constexpr std::string_view kNoDigest = "-";

// Takes the text up to the next blank off the front of `rest`; false when there
// is no blank.
bool TakeField(std::string_view& rest, std::string_view& field) {
  // From "12 ab c" this takes "12" and leaves "ab c". Two blanks in a row give an empty field, and
  // without a blank both arguments stay as they were.
  const std::size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) return false;
  field = rest.substr(0, blank);
  rest.remove_prefix(blank + 1);
  return true;
}

std::optional<std::uint32_t> ParseStamp(std::string_view text) {
  // Exactly eight digits fill 32 bits, so the sum below cannot overflow. "0000001f" gives 31;
  // upper-case digits are refused, as StampText writes lower case.
  if (text.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::string StampText(std::uint32_t stamp) {
  // Eight digits and the closing zero.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(stamp));
  return text;
}

// A "checked" line after its word: size, stamp, digest, path.
bool ParseCheckedLine(std::string_view line, std::string& path, CheckedFile& file) {
  std::string_view sizeText;
  std::string_view stampText;
  std::string_view digestText;
  // Three fields are taken off the front and what remains is the path, so a path may hold blanks.
  // That is why it comes last in the line.
  if (!TakeField(line, sizeText) || !TakeField(line, stampText) || !TakeField(line, digestText) ||
      line.empty()) {
    return false;
  }
  const std::optional<std::uint64_t> size = ParseSerial(sizeText);
  // The size is kept signed; a larger number would not fit the cast below.
  if (!size || *size > static_cast<std::uint64_t>(INT64_MAX)) return false;
  const std::optional<std::uint32_t> stamp = ParseStamp(stampText);
  if (!stamp) return false;
  const std::optional<platform::Sha256Digest> digest = ParseSha256Hex(digestText);
  if (!digest) return false;
  file = CheckedFile{static_cast<std::int64_t>(*size), *stamp, *digest};
  // IsChecked, Checked and RecordChecked look paths up in this same form, so an entry kept in
  // another case would not be found.
  path = UpperAscii(std::string(line));
  return true;
}

}  // namespace

std::optional<ReleaseState> ReleaseState::Load(platform::FileSystem& fs,
                                               std::uint64_t minimumSerial) {
  if (!fs.Attributes(kReleaseStateFile)) {
    ReleaseState fresh(minimumSerial);
    const std::optional<std::string> old = fs.ReadWholeFile(kOldSerialFile);
    if (!old) return fresh;
    const std::optional<std::uint64_t> serial = ParseSerial(*old);
    if (!serial) return fresh;  // as good as none: it never told more than that
    // With a minimum of 10, an old serial of 7 gives 10 and one of 12 gives 12. No list digest is
    // known here, so listDigest_ stays unset.
    fresh.serial_ = std::max(*serial, minimumSerial);
    fresh.source_ = Source::kOldSerial;
    return fresh;
  }
  const std::optional<std::string> text = fs.ReadWholeFile(kReleaseStateFile);
  if (!text) return std::nullopt;
  std::optional<ReleaseState> state = Parse(*text);
  if (!state) return std::nullopt;
  state->source_ = Source::kStateFile;
  // With 5 kept and a minimum of 8, the serial becomes 8. Were the digest of 5 left in, Refusal
  // would turn away a list with serial 8 and other bytes. The customer serial and the checked
  // files stay.
  if (state->serial_ < minimumSerial) {
    // A build that accepts nothing below its minimum; the digest was another serial's.
    state->serial_ = minimumSerial;
    state->listDigest_.reset();
  }
  return state;
}

bool MakeReleaseStateFolder(platform::FileSystem& fs) {
  try {
    fsutil::MakeDirChain(fs, std::string(kReleaseStateFolder) + "\\");
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool ReleaseState::StageAt(platform::FileSystem& fs, const std::string& path) const {
  // Leaves changed_ alone, because a staged file is not yet the kept state; MarkKept clears it
  // once the commit is through.
  return MakeReleaseStateFolder(fs) && WriteFlushed(fs, path, Text());
}

bool ReleaseState::Save(platform::FileSystem& fs) {
  if (!MakeReleaseStateFolder(fs) ||
      !ReplaceWithText(fs, kReleaseStateNext, kReleaseStateFile, Text())) {
    return false;
  }
  // Reached only after the new file is in place, so a failed Save still counts as changed and can
  // be tried again.
  changed_ = false;
  return true;
}

std::string ReleaseState::Text() const {
  std::string text(kHeader);
  text += "\r\n";
  text += kSerialWord;
  text += std::to_string(serial_) + " " +
          (listDigest_ ? Sha256Hex(*listDigest_) : std::string(kNoDigest)) + "\r\n";
  // Has to come before the checked lines, since Parse takes a customer line only while no checked
  // file has been read.
  if (customerDigest_) {
    text += kCustomerWord;
    text += std::to_string(customerSerial_) + " " + Sha256Hex(*customerDigest_) + "\r\n";
  }
  // The map is sorted by path, so equal states give equal texts.
  for (const auto& [path, file] : checked_) {
    text += kCheckedWord;
    text += std::to_string(file.size) + " " + StampText(file.stamp) + " " + Sha256Hex(file.digest) +
            " " + path + "\r\n";
  }
  return text;
}

std::optional<ReleaseState> ReleaseState::Parse(std::string_view text) {
  ReleaseState state;
  bool sawHeader = false;
  bool sawSerial = false;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;  // every line ends in CR LF
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 2);

    if (!sawHeader) {
      if (line != kHeader) return std::nullopt;
      sawHeader = true;
    } else if (!sawSerial) {
      if (line.substr(0, kSerialWord.size()) != kSerialWord) return std::nullopt;
      line.remove_prefix(kSerialWord.size());
      std::string_view serialText;
      if (!TakeField(line, serialText)) return std::nullopt;
      const std::optional<std::uint64_t> serial = ParseSerial(serialText);
      if (!serial) return std::nullopt;
      state.serial_ = *serial;
      // A "-" leaves the digest unset; anything else must be a whole digest or the state is
      // refused.
      if (line != kNoDigest) {
        state.listDigest_ = ParseSha256Hex(line);
        if (!state.listDigest_) return std::nullopt;
      }
      // A second customer line, or one after a checked line, fails this condition and is then
      // refused below for lacking the "checked" word.
      sawSerial = true;
    } else if (line.substr(0, kCustomerWord.size()) == kCustomerWord && state.checked_.empty() &&
               !state.customerDigest_) {
      line.remove_prefix(kCustomerWord.size());
      std::string_view serialText;
      if (!TakeField(line, serialText)) return std::nullopt;
      const std::optional<std::uint64_t> serial = ParseSerial(serialText);
      state.customerDigest_ = ParseSha256Hex(line);
      if (!serial || !state.customerDigest_) return std::nullopt;
      state.customerSerial_ = *serial;
    } else {
      if (line.substr(0, kCheckedWord.size()) != kCheckedWord) return std::nullopt;
      line.remove_prefix(kCheckedWord.size());
      std::string path;
      CheckedFile file;
      if (!ParseCheckedLine(line, path, file)) return std::nullopt;
      // When a path appears twice, the later line wins.
      state.checked_[path] = file;
    }
  }
  // An empty text or a header alone is no state; the customer and checked lines may be missing.
  if (!sawSerial) return std::nullopt;
  return state;
}

std::optional<std::string> ReleaseState::Refusal(std::uint64_t serial,
                                                 const platform::Sha256Digest& listDigest) const {
  // With 12 kept, 11 is refused here and 13 passes both tests. 12 passes with the kept digest, or
  // while no digest is kept, and is refused below with another one.
  if (serial < serial_) {
    return "the list's SERIAL " + std::to_string(serial) + " is below the accepted " +
           std::to_string(serial_);
  }
  if (serial == serial_ && listDigest_ && *listDigest_ != listDigest) {
    return "the list's SERIAL " + std::to_string(serial) +
           " was accepted before for a list with other contents";
  }
  return std::nullopt;
}

void ReleaseState::Accept(std::uint64_t serial, const platform::Sha256Digest& listDigest) {
  // An unset digest equals no digest, so the same serial still gets its digest recorded the first
  // time.
  if (serial == serial_ && listDigest_ == listDigest) return;
  serial_ = serial;
  listDigest_ = listDigest;
  changed_ = true;
}

std::optional<std::string> ReleaseState::CustomerFolderRefusal(
    std::uint64_t serial, const platform::Sha256Digest& versionFileDigest) const {
  // The customer serial starts at 0 with no digest, so the first version file passes whatever its
  // serial. It is counted apart from the list's serial.
  if (serial < customerSerial_) {
    return "its Serial " + std::to_string(serial) + " is below the accepted " +
           std::to_string(customerSerial_);
  }
  if (serial == customerSerial_ && customerDigest_ && *customerDigest_ != versionFileDigest) {
    return "its Serial " + std::to_string(serial) +
           " was accepted before for a version file with other contents";
  }
  return std::nullopt;
}

void ReleaseState::AcceptCustomerFolder(std::uint64_t serial,
                                        const platform::Sha256Digest& versionFileDigest) {
  // Even a first serial of 0 is recorded, because the digest is still unset then.
  if (serial == customerSerial_ && customerDigest_ == versionFileDigest) return;
  customerSerial_ = serial;
  customerDigest_ = versionFileDigest;
  changed_ = true;
}

bool ReleaseState::IsChecked(const std::string& path, const CheckedFile& file) const {
  const auto found = checked_.find(UpperAscii(path));
  // Size, stamp and digest must all match; a file with a new stamp counts as unchecked even if its
  // bytes are the same.
  return found != checked_.end() && found->second == file;
}

std::optional<CheckedFile> ReleaseState::Checked(const std::string& path) const {
  const auto found = checked_.find(UpperAscii(path));
  if (found == checked_.end()) return std::nullopt;
  return found->second;
}

void ReleaseState::RecordChecked(const std::string& path, const CheckedFile& file) {
  // try_emplace leaves an existing entry alone, so the old value can be compared first. Recording
  // the same facts again does not mark the state changed.
  const auto [at, added] = checked_.try_emplace(UpperAscii(path), file);
  if (!added && at->second == file) return;
  at->second = file;
  changed_ = true;
}

void ReleaseState::ForgetChecked() {
  // With nothing to drop the state stays unchanged, so Changed does not report a difference that
  // is not there.
  if (checked_.empty()) return;
  checked_.clear();
  changed_ = true;
}

}  // namespace tolvane::update
