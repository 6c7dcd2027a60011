#pragma once
// The upgrade list's line format: keyword and operand, folder operands, and the
// four fields of a FILE line.

#include <string>

namespace tolvane::update {

struct ListCommand {
  std::string keyword;  // the text before the first space, a to z made capitals
  std::string operand;  // everything after that space, unchanged
};

// A line without a space has an empty keyword and an empty operand.
ListCommand SplitCommand(const std::string& line);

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
