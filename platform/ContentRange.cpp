#include "platform/ContentRange.h"

namespace tolvane::platform {

namespace {

// Decimal digits from `at`, at most 18 of them; moves `at` past them.
std::optional<std::int64_t> Digits(const std::string& text, std::size_t& at) {
  const std::size_t start = at;
  std::int64_t value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 18) {
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  if (at == start || (at < text.size() && text[at] >= '0' && text[at] <= '9')) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> ContentRangeStart(const std::string& value) {
  std::size_t at = 0;
  while (at < value.size() && value[at] == ' ') ++at;
  if (value.compare(at, 6, "bytes ") != 0) return std::nullopt;
  at += 6;
  const std::optional<std::int64_t> first = Digits(value, at);
  if (!first || at >= value.size() || value[at] != '-') return std::nullopt;
  ++at;
  const std::optional<std::int64_t> last = Digits(value, at);
  if (!last || *last < *first || at >= value.size() || value[at] != '/') return std::nullopt;
  ++at;
  if (value.compare(at, std::string::npos, "*") != 0) {
    const std::optional<std::int64_t> length = Digits(value, at);
    if (!length || *length <= *last) return std::nullopt;
  } else {
    ++at;
  }
  while (at < value.size() && value[at] == ' ') ++at;
  if (at != value.size()) return std::nullopt;
  return first;
}

bool RangeStartsAt(const std::optional<std::string>& contentRange, std::int64_t offset) {
  return contentRange && ContentRangeStart(*contentRange) == offset;
}

}  // namespace tolvane::platform
