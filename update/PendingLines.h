#pragma once
// The upgrade list's lines still to interpret. The list's text is held once, with
// the line breaks turned into zero bytes and one offset per line, so a list of a
// million lines costs little more than its own size.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::update {

class PendingLines {
 public:
  PendingLines() = default;
  // Takes the text over. It ends at its first zero byte; CR LF, a lone CR and a
  // lone LF each end a line; a line break at the very end adds no empty line.
  explicit PendingLines(std::string text);
  // For tests and tools: lines given one by one.
  PendingLines(std::initializer_list<std::string_view> lines);

  bool Empty() const { return next_ == starts_.size(); }
  std::size_t Size() const { return starts_.size() - next_; }
  // The first pending line; only while not Empty.
  std::string_view Front() const { return std::string_view(text_.data() + starts_[next_]); }
  void PopFront() { ++next_; }
  // What is still pending, as copies.
  std::vector<std::string> Remaining() const;

 private:
  std::string text_;
  std::vector<std::uint32_t> starts_;
  std::size_t next_ = 0;
};

}  // namespace tolvane::update
