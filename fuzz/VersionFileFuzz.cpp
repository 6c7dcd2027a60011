// The server's version file, as the customer folder check reads it: its lines, and
// the value of "Tolvane" in them. Checked against a plain second reading.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/NameValueModel.h"
#include "settings/NameValueLines.h"
#include "testkit/AsciiLocale.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tolvane::fuzz::Require;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = tolvane::settings::SplitLines(text);
  Require(lines == tolvane::fuzz::ModelLines(text), "the version file splits into its lines");

  const tolvane::testing::AsciiLocale locale;
  const std::string version = tolvane::settings::ValueByName(lines, "Tolvane", locale);
  Require(version == tolvane::fuzz::ModelValue(lines, "Tolvane"),
          "the version is the first Tolvane line's value");
  return 0;
}
