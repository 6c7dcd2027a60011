#pragma once
// A FILE row read back with the client's own code: the fields as it splits them,
// the date-time it reads, and the stamp it gives the file it downloads.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Locale.h"
#include "update/DateTime.h"

namespace tolvane::publish {

// The date plus the time of day as the client reads them for its freshness check;
// ConvertError when it cannot.
update::DateTime ClientDateTime(const std::string& date, const std::string& time,
                                const platform::TimeWords& words);

// The stamp a client gives a downloaded file for a listed date-time, when the file
// will then be found current: nothing when the stamp cannot hold it (years outside
// 1980-2099) or holds it only rounded (odd seconds, milliseconds), so that the file
// would be fetched again on every run.
std::optional<std::uint32_t> StampFoundCurrent(update::DateTime listed);

struct ExpectedRow {
  std::string name;
  std::int64_t size = 0;
  std::uint32_t stamp = 0;
};

// Reads a whole list line as the client does and says how it differs from the
// row meant: empty when the client reads exactly that name and size and will set
// and keep exactly that stamp.
std::string ReadBackProblem(const std::string& line, const ExpectedRow& expected,
                            const platform::TimeWords& words);

}  // namespace tolvane::publish
