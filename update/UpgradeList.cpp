#include "update/UpgradeList.h"

#include "update/Convert.h"

namespace tolvane::update {

ListCommand SplitCommand(const std::string& line) {
  ListCommand command;
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return command;
  command.keyword = UpperAscii(line.substr(0, space));
  command.operand = line.substr(space + 1);
  return command;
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
  fields.name = take();
  fields.size = take();
  fields.date = take();
  fields.time = rest;
  return fields;
}

}  // namespace tolvane::update
