#include "update/UpgradeList.h"

#include "update/Convert.h"

namespace tolvane::update {

const char* KeywordText(Keyword keyword) {
  switch (keyword) {
    case Keyword::kNone:
      return "";
    case Keyword::kSpath:
      return "SPATH";
    case Keyword::kCpath:
      return "CPATH";
    case Keyword::kMkdir:
      return "MKDIR";
    case Keyword::kDfile:
      return "DFILE";
    case Keyword::kFile:
      return "FILE";
    case Keyword::kSha256:
      return "SHA256";
    case Keyword::kSerial:
      return "SERIAL";
    case Keyword::kZstd:
      return "ZSTD";
    case Keyword::kPatch:
      return "PATCH";
  }
  return "";  // a value past the last keyword
}

Keyword ParseKeyword(std::string_view word) {
  if (word.empty()) return Keyword::kNone;
  // The keywords are numbered from 1 without a gap, so each spelling is tried in
  // turn until KeywordText has none: the spellings stay in one place.
  for (int value = 1;; ++value) {
    // The enumeration rests on int, so casting 8, one past kSerial, is valid; KeywordText answers
    // it with empty text and the search ends.
    const auto keyword = static_cast<Keyword>(value);
    const std::string_view text = KeywordText(keyword);
    if (text.empty()) return Keyword::kNone;
    if (text == word) return keyword;
  }
}

ListCommand SplitCommand(const std::string& line) {
  ListCommand command;
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return command;
  command.word = UpperAscii(line.substr(0, space));
  command.keyword = ParseKeyword(command.word);
  command.operand = line.substr(space + 1);
  return command;
}

std::string ListLine(Keyword keyword, const std::string& operand) {
  return std::string(KeywordText(keyword)) + " " + operand;
}

std::string WithTrailingSeparator(const std::string& operand, char separator) {
  if (!operand.empty() && operand.back() == separator) return operand;
  return operand + separator;
}

FileFields SplitFileFields(const std::string& operand) {
  std::string rest = operand;
  const auto take = [&rest]() {
    const std::size_t space = rest.find(' ');
    if (space == std::string::npos) return std::string();
    std::string field = Trim(rest.substr(0, space));
    rest.erase(0, space + 1);
    return field;
  };
  FileFields fields;
  // The order of the calls is the order of the fields, as each one shortens the rest. From "a.txt
  // 10" the name is a.txt, size and date stay empty, and the time is "10".
  fields.name = take();
  fields.size = take();
  fields.date = take();
  fields.time = rest;
  return fields;
}

}  // namespace tolvane::update
