/*
 * Runs a list line through the client's own splitting and conversion functions and compares the
 * outcome with the row the publisher meant. ReadBackProblem stops at the first difference and
 * returns it as a message, using ClientDateTime for the date and StampFoundCurrent for the stamp.
 */
#include "tools/publish/ClientReading.h"

#include "update/Convert.h"
#include "update/FreshnessCheck.h"
#include "update/UpgradeList.h"

namespace tolvane::publish {

update::DateTime ClientDateTime(const std::string& date, const std::string& time,
                                const platform::TimeWords& words) {
  return update::ListedDateTime(date, time, words);
}

std::optional<std::uint32_t> StampFoundCurrent(update::DateTime listed) {
  const auto stamp = update::DateTimeToDosStamp(listed);
  // A DOS stamp counts seconds in twos, so 10:15:30 survives the trip there and back, while
  // 10:15:31 comes back as another time and yields nothing.
  if (!stamp || update::StampDateTime(*stamp) != listed) return std::nullopt;
  return stamp;
}

std::string ReadBackProblem(const std::string& line, const ExpectedRow& expected,
                            const platform::TimeWords& words) {
  const update::ListCommand command = update::SplitCommand(line);
  if (command.keyword != update::Keyword::kFile) return "the client does not read it as a FILE row";
  const update::FileFields f = update::SplitFileFields(command.operand);
  if (f.name != expected.name) return "the client reads the name as '" + f.name + "'";
  // A ConvertError from the size, date or time becomes the returned message, like any other
  // difference.
  try {
    if (update::StrToInt(f.size) != expected.size) return "the client reads another size";
    const update::DateTime listed = ClientDateTime(f.date, f.time, words);
    const auto stamp = StampFoundCurrent(listed);
    if (!stamp) return "the client cannot keep the listed date and time as a file stamp";
    if (*stamp != expected.stamp) return "the client reads another date or time";
  } catch (const update::ConvertError& e) {
    return std::string("the client cannot read it: ") + e.what();
  }
  return {};
}

}  // namespace tolvane::publish
