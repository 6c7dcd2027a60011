#include "update/PendingLines.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace tolvane::update {

PendingLines::PendingLines(std::string text) : text_(std::move(text)) {
  const std::size_t end = std::min(text_.find('\0'), text_.size());
  if (end > UINT32_MAX) throw std::length_error("upgrade list too large");
  text_.resize(end);
  // Counted first, so that the offsets take exactly what they need.
  std::size_t lines = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 == end || text_[i + 1] != '\n'))) ++lines;
  }
  starts_.reserve(lines + 1);
  // Each line break becomes a zero byte, so every line ends in one and the text
  // stays in one piece (the string keeps its own zero after the last line).
  std::size_t start = 0;
  while (start < end) {
    std::size_t stop = start;
    while (stop < end && text_[stop] != '\r' && text_[stop] != '\n') ++stop;
    starts_.push_back(static_cast<std::uint32_t>(start));
    if (stop < end && text_[stop] == '\r') text_[stop++] = '\0';
    if (stop < end && text_[stop] == '\n') text_[stop++] = '\0';
    start = stop;
  }
}

PendingLines::PendingLines(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) {
    starts_.push_back(static_cast<std::uint32_t>(text_.size()));
    text_.append(line);
    text_.push_back('\0');
  }
}

std::vector<std::string> PendingLines::Remaining() const {
  std::vector<std::string> lines;
  for (std::size_t i = next_; i < starts_.size(); ++i)
    lines.emplace_back(text_.data() + starts_[i]);
  return lines;
}

}  // namespace tolvane::update
