/*
 * Reads an upgrade list as a client would and gathers what would go wrong, without stopping at the
 * first problem. Run checks the raw bytes, then hands each line to Line, which picks the checks by
 * keyword. State carries over from line to line: the current local folder, the digest waiting for
 * its row, the serial seen. Rows and masks are compared only after the last line, as are other
 * matters that depend on the whole list, and the result is sorted by line.
 */
#include "tools/publish/ListLint.h"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/DosStamp.h"
#include "platform/DosWildcard.h"
#include "tools/publish/ClientReading.h"
#include "tools/publish/CodePage.h"
#include "tools/publish/WindowsNames.h"
#include "update/FileForms.h"
#include "update/Convert.h"
#include "update/ListFetch.h"
#include "update/LocalPathCheck.h"
#include "update/Places.h"
#include "update/PendingLines.h"
#include "update/ReleaseCheck.h"
#include "update/UpgradeList.h"

namespace tolvane::publish {

namespace {

struct Mask {
  int line;
  std::string folder;  // up to the last backslash, folded
  std::string pattern;
};

// Keeps the options by reference and moves its findings out at the end, so an object serves one
// Run, within the life of the options.
class Linter {
 public:
  explicit Linter(const LintOptions& options) : options_(options) {}

  std::vector<Finding> Run(const std::string& text) {
    CheckEncoding(text);
    update::PendingLines lines(text);
    // The number advances together with PopFront, so findings made by Error and Warning carry the
    // number of the line being read.
    for (line_ = 1; !lines.Empty(); ++line_, lines.PopFront()) {
      Line(std::string(lines.Front()));
    }
    line_ = 0;
    // A FILE row takes the waiting digest away, so one still here was followed by no row. The
    // finding goes to the digest's own line.
    if (!digestLine_.empty()) {
      findings_.push_back({std::stoi(digestLine_), Severity::kError,
                           "SHA256 line before no FILE row: it vouches for nothing"});
    }
    CheckMasksAgainstRows();
    if (digestsSeen_ && serialLine_ == 0) {
      findings_.push_back({0, Severity::kWarning,
                           "SHA256 lines without a SERIAL line: clients that took a numbered "
                           "release refuse the list"});
    }
    // Either mark shows a list meant for signing. The rows are reported only now because the
    // SERIAL or the first digest may stand below them; a list with neither gets no such warning.
    if (serialLine_ != 0 || digestsSeen_) {
      for (const int row : rowsWithoutDigest_) {
        findings_.push_back({row, Severity::kWarning,
                             "no SHA256 line before it in a signed list: clients with release "
                             "keys skip the row"});
      }
    }
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return std::move(findings_);
  }

 private:
  void Error(const std::string& message) {
    findings_.push_back({line_, Severity::kError, message});
  }
  void Warning(const std::string& message) {
    findings_.push_back({line_, Severity::kWarning, message});
  }

  void CheckEncoding(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(update::kMaxListSize)) {
      findings_.push_back({0, Severity::kError,
                           "larger than " + std::to_string(update::kMaxListSize >> 20) +
                               " MiB: clients refuse the list"});
    }
    // Zero bytes that run to the end of the text are accepted; only other content after the first
    // zero would be lost to clients.
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos && text.find_first_not_of('\0', zero) != std::string::npos) {
      findings_.push_back({0, Severity::kError,
                           "a zero byte at offset " + std::to_string(zero) +
                               ": clients read the list only up to it"});
    }
    // Only the part before the first zero is tested; with no zero, npos takes the whole text.
    if (!ToUtf8(text.substr(0, zero), options_.codePage)) {
      findings_.push_back({0, Severity::kWarning,
                           "bytes that are not text of code page " +
                               std::to_string(options_.codePage) + ", the clients' code page"});
    } else if (options_.codePage == 1252 && LooksLikeUtf8(text)) {
      // Code page 1252 has a character for nearly every byte, so UTF-8 text often passes the
      // conversion above and needs this guess.
      findings_.push_back(
          {0, Severity::kWarning, "the text looks like UTF-8; clients read it in code page 1252"});
    }
  }

  static bool LooksLikeUtf8(const std::string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      const auto lead = static_cast<unsigned char>(text[i]);
      const auto next = static_cast<unsigned char>(text[i + 1]);
      // One pair is enough: C3 A9 looks like UTF-8, while E9 followed by an ASCII letter does not.
      // Real 1252 text can hold such a pair too, hence only a warning.
      if (lead >= 0xC2 && lead <= 0xF4 && next >= 0x80 && next <= 0xBF) return true;
    }
    return false;
  }

  void Line(const std::string& line) {
    if (line.empty()) return;
    const update::ListCommand command = update::SplitCommand(line);
    const std::string& op = command.operand;
    switch (command.keyword) {
      case update::Keyword::kSpath:
        Spath(op);
        break;
      case update::Keyword::kCpath:
        LocalPath(command.keyword, op, /*mask=*/false);
        if (!op.empty() && (op.front() == ' ' || op.back() == ' ')) {
          Warning("blank at an end of the local folder");
        }
        // Set even when the path was found bad, so that the rows below are checked against their
        // own folder and not the one before.
        clientFolder_ = update::WithTrailingSeparator(op, '\\');
        haveCpath_ = true;
        break;
      case update::Keyword::kFile:
        File(op);
        break;
      case update::Keyword::kDfile:
        // Unusable masks are left out of the later comparison, and so are masks without a
        // backslash, which have no folder to compare.
        if (LocalPath(command.keyword, op, /*mask=*/true)) {
          const std::size_t slash = op.find_last_of('\\');
          if (slash != std::string::npos) {
            masks_.push_back(
                {line_, update::UpperAscii(op.substr(0, slash + 1)), op.substr(slash + 1)});
          }
        }
        break;
      case update::Keyword::kMkdir:
        // LocalPath is false for an empty path, so op.back() has a character to read.
        if (LocalPath(command.keyword, op, /*mask=*/false) && op.back() != '\\') {
          Warning("MKDIR without a final backslash does not make its last folder");
        }
        break;
      case update::Keyword::kSha256:
        Sha256(op);
        break;
      case update::Keyword::kSerial:
        Serial(op);
        break;
      case update::Keyword::kZstd:
        if (!update::ParseCompressedForm(op)) {
          Error("a ZSTD line clients cannot read ('<size> <sha256>'): they fetch the file whole");
        }
        break;
      case update::Keyword::kPatch:
        if (!update::ParsePatchForm(op)) {
          Error(
              "a PATCH line clients cannot read ('<size> <sha256> <base size> <base sha256> <base "
              "date> <base time>'): they ignore it");
        }
        break;
      case update::Keyword::kNone:
        if (command.word.empty()) {
          Error(line.find(' ') == std::string::npos
                    ? "no blank after a keyword: clients ignore the line"
                    : "begins with a blank: clients ignore the line");
        } else {
          Error("unknown keyword '" + command.word + "': clients ignore the line");
        }
        break;
    }
  }

  // Read with the client's own parser: a digest it cannot read is none to it.
  void Sha256(const std::string& op) {
    if (!update::ParseSha256Hex(op)) Error("SHA256 needs 64 hexadecimal digits");
    if (!digestLine_.empty()) {
      Error("a second SHA256 line before a FILE row (the first is on line " + digestLine_ + ")");
    }
    // Kept as text so that empty can mean no digest is waiting. An unreadable digest is recorded
    // as well, so its row is not reported again as lacking one.
    digestLine_ = std::to_string(line_);
    digestsSeen_ = true;
  }

  // The client reads the first SERIAL line only, with this parser.
  void Serial(const std::string& op) {
    if (!update::ParseSerial(op)) Error("SERIAL needs a decimal number of up to 19 digits");
    if (serialLine_ != 0) {
      Error("a second SERIAL line (the first is line " + std::to_string(serialLine_) + ")");
    }
    serialLine_ = line_;
  }

  void Spath(const std::string& op) {
    haveSpath_ = true;
    if (op.empty()) {
      Error("an empty server folder");
    } else if (op.front() == ' ' || op.back() == ' ') {
      Error(
          "blank at an end of the server folder: clients keep it and the server has no such "
          "folder");
    } else if (op[0] != '/') {
      Warning("a server folder not starting with '/' is taken against the folder clients are in");
    }
  }

  // The checks of a local path; false when it is unusable.
  bool LocalPath(update::Keyword keyword, const std::string& path, bool mask) {
    const std::string name = update::KeywordText(keyword);
    if (path.empty()) {
      Error(name + " with an empty path");
      return false;
    }
    if (const auto why = update::RefusedLocalPath(path)) {
      Error(name + " names " + *why + ": clients refuse it");
      return false;
    }
    switch (ClassifyLocalPath(path)) {
      case LocalPathKind::kRefused:
        return false;
      // Usable, but the product folder test below is left out: where the path leads depends on the
      // client's current folder.
      case LocalPathKind::kRelative:
        Warning(name +
                " with a path that is not absolute: taken against the client's "
                "current folder");
        return true;
      case LocalPathKind::kAbsolute:
        break;
    }
    // For a mask only the folder part is tested: C:\App\Bin\*.tmp gives C:\App\Bin\.
    const std::string folder = mask ? path.substr(0, path.find_last_of('\\') + 1) : path;
    if (!IsInFolder(folder, update::kProductFolder)) {
      Warning(name + " outside the product folder " + std::string(update::kProductFolder) + ": " +
              path);
    }
    return true;
  }

  // Missing fields end the checks at once, since the other fields may not be in their places.
  // Later problems are each reported, and the row is still recorded for the duplicate and mask
  // checks.
  void File(const std::string& op) {
    // Taken and cleared first, so that a digest serves this row alone, even when the row is given
    // up below.
    const bool hasDigest = !digestLine_.empty();
    digestLine_.clear();
    if (!haveSpath_ || !haveCpath_) {
      Error(std::string("FILE row before any ") +
            update::KeywordText(haveSpath_ ? update::Keyword::kCpath : update::Keyword::kSpath) +
            ": clients look for it in no folder");
    }
    const update::FileFields f = update::SplitFileFields(op);
    if (f.name.empty() || f.size.empty() || f.date.empty()) {
      Error("two blanks in a row or a missing field: the fields shift (name '" + f.name +
            "', size '" + f.size + "', date '" + f.date + "', time '" + f.time + "')");
      return;
    }
    const std::string nameProblem = NameProblem(f.name);
    if (!nameProblem.empty()) Error(nameProblem);
    try {
      const std::int32_t size = update::StrToInt(f.size);
      if (size < 0) Error("a negative size");
    } catch (const update::ConvertError&) {
      Error("the size '" + f.size + "' is not a number clients read");
    }
    std::optional<update::DateTime> listed;
    try {
      // The date is tried alone first, so a bad date and a bad time get different messages; after
      // a bad date the time is not tried.
      update::StrToDate(f.date);
      try {
        listed = ClientDateTime(f.date, f.time, options_.words);
      } catch (const update::ConvertError&) {
        Error("the clients' locale cannot read the time '" + f.time + "'");
      }
    } catch (const update::ConvertError&) {
      Error("the date '" + f.date + "' is not yyyy-mm-dd");
    }
    // A time of 12:30:07 is reported as odd seconds, 12:30:08.500 as a fraction. A date or time
    // that could not be read leaves "listed" empty and was reported above.
    if (listed && !StampFoundCurrent(*listed)) {
      const update::DateParts d = update::DecodeDate(*listed);
      const update::TimeParts t = update::DecodeTime(*listed);
      if (d.year < platform::kDosStampFirstYear || d.year > platform::kDosStampLastYear) {
        Error("the year " + std::to_string(d.year) + ": file stamps hold " +
              std::to_string(platform::kDosStampFirstYear) + " to " +
              std::to_string(platform::kDosStampLastYear) + " only");
      } else {
        Error(std::string(t.millisecond != 0 ? "a fraction of a second" : "odd seconds") +
              ": a file stamp holds even seconds, so clients fetch the file on every run");
      }
    }
    if (!hasDigest) rowsWithoutDigest_.push_back(line_);
    const std::string path = clientFolder_ + f.name;
    // A name already reported is not reported again through the path, but the path's length is
    // still tested.
    if (const auto why = update::RefusedLocalPath(path); why && nameProblem.empty()) {
      Error("the local file names " + *why + ": clients skip the row");
    } else if (path.size() > update::kMaxPath) {
      Error("the local path has " + std::to_string(path.size()) + " characters; Windows takes " +
            std::to_string(update::kMaxPath));
    }
    // Windows file names ignore letter case by default, so Tool.exe and TOOL.EXE in one folder are
    // one file. Only the first row is kept, so a mask is not reported for both.
    const std::string local = update::UpperAscii(path);
    if (const auto seen = localFiles_.find(local); seen != localFiles_.end()) {
      Warning("the local file is listed already on line " + std::to_string(seen->second));
    } else {
      localFiles_.emplace(local, line_);
      rows_.push_back({line_, update::UpperAscii(clientFolder_), f.name});
    }
  }

  // A file that a DFILE mask deletes is fetched again on every run.
  void CheckMasksAgainstRows() {
    // Run after the last line because the comparison covers a DFILE line before or after the row.
    // Folders must be equal: a mask does not reach into subfolders.
    for (const Mask& mask : masks_) {
      for (const Row& row : rows_) {
        if (row.folder == mask.folder && platform::DosWildcardMatch(mask.pattern, row.name)) {
          findings_.push_back({row.line, Severity::kWarning,
                               "DFILE on line " + std::to_string(mask.line) +
                                   " deletes this file, so clients fetch it on every run"});
        }
      }
    }
  }

  struct Row {
    int line;
    std::string folder;
    std::string name;
  };

  const LintOptions& options_;
  std::vector<Finding> findings_;
  int line_ = 0;
  bool haveSpath_ = false;
  bool haveCpath_ = false;
  // The folder of the last CPATH line, with its final backslash; empty until there is one.
  std::string clientFolder_;
  std::string digestLine_;
  bool digestsSeen_ = false;
  std::vector<int> rowsWithoutDigest_;
  int serialLine_ = 0;
  // From the folded full path to the line that listed it first.
  std::map<std::string, int> localFiles_;
  std::vector<Mask> masks_;
  std::vector<Row> rows_;
};

}  // namespace

// A new Linter for each call, so nothing carries over from one list to the next.
std::vector<Finding> LintList(const std::string& text, const LintOptions& options) {
  return Linter(options).Run(text);
}

}  // namespace tolvane::publish
