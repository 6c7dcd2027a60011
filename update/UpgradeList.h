#pragma once
// The upgrade list's line format: its keywords, keyword and operand, folder
// operands, and the four fields of a FILE line.

#include <string>
#include <string_view>

namespace tolvane::update {

// The words a list line can begin with. Every place that acts on lines switches
// over this without a default, so the compiler names each one a new keyword must
// reach. kNone is a line the client ignores: no blank after its first word, or a
// first word that is no keyword.
enum class Keyword {
  kNone = 0,
  kSpath,   // the server folder of later FILE rows
  kCpath,   // their local folder
  kMkdir,   // makes a local folder chain
  kDfile,   // deletes local files by a mask
  kFile,    // a file to keep current
  kSha256,  // the digest of the next FILE row's file
  kSerial,  // the release's number, which never goes back
  kZstd,    // the next FILE row's compressed file (update/FileForms.h)
  kPatch,   // a patch of the next FILE row's file from an earlier version of it
};

// The keyword as a list spells it ("SPATH", ...); empty for kNone.
const char* KeywordText(Keyword keyword);

// The keyword a line's first word names, compared exactly (SplitCommand has made
// a to z capitals already); kNone for any other word.
Keyword ParseKeyword(std::string_view word);

struct ListCommand {
  Keyword keyword = Keyword::kNone;
  std::string word;     // the text before the first space, a to z made capitals
  std::string operand;  // everything after that space, unchanged
};

// A line without a space has an empty word and an empty operand.
ListCommand SplitCommand(const std::string& line);

// A list line as the client reads it back: the keyword, one blank, the operand.
std::string ListLine(Keyword keyword, const std::string& operand);

// The operand with `separator` added unless its last character already is one.
// An empty operand has no last character, so it becomes the separator alone.
std::string WithTrailingSeparator(const std::string& operand, char separator);

struct FileFields {
  std::string name;
  std::string size;
  std::string date;
  std::string time;
};

// Name, size and date are each the trimmed text before the next space (that text
// and the space are cut off); with no space left a field is empty and nothing is
// cut. The time is all the rest, untrimmed. Two spaces in a row make an empty
// field and shift every later field one place on.
FileFields SplitFileFields(const std::string& operand);

}  // namespace tolvane::update
