#include "update/VersionResource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane::update {
namespace {

constexpr std::size_t kBlockHeaderSize = 6;  // wLength, wValueLength, wType
constexpr std::size_t kFixedInfoSize = 52;   // VS_FIXEDFILEINFO
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFixedProductVersionAt = 16;  // dwProductVersionMS, then LS

std::uint16_t U16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t U32(std::string_view bytes, std::size_t at) {
  return U16(bytes, at) | static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}

std::size_t Align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// A block of the tree: its length covers [begin, end); its value (or first child)
// starts at valueBegin, after the key's terminating zero and the padding to 32 bits.
struct Block {
  std::size_t end = 0;
  std::uint16_t valueLength = 0;
  std::size_t keyBegin = 0;
  std::size_t keyUnits = 0;  // without the terminating zero
  std::size_t valueBegin = 0;
};

// The block at `at` that must end by `limit`. Nothing when its header does not fit,
// its length runs past `limit`, or its key has no terminating zero inside it.
std::optional<Block> ReadBlock(std::string_view bytes, std::size_t at, std::size_t limit) {
  constexpr std::size_t kSmallest = kBlockHeaderSize + 2;  // an empty key's zero
  if (at > limit || limit - at < kSmallest) return std::nullopt;
  const std::size_t length = U16(bytes, at);
  if (length < kSmallest || length > limit - at) return std::nullopt;
  Block block;
  block.end = at + length;
  block.valueLength = U16(bytes, at + 2);
  block.keyBegin = at + kBlockHeaderSize;
  std::size_t unit = block.keyBegin;
  while (U16(bytes, unit) != 0) {
    unit += 2;
    if (block.end - unit < 2) return std::nullopt;
  }
  block.keyUnits = (unit - block.keyBegin) / 2;
  block.valueBegin = std::min(Align4(unit + 2), block.end);
  return block;
}

bool KeyIs(std::string_view bytes, const Block& block, std::string_view ascii) {
  if (block.keyUnits != ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    if (U16(bytes, block.keyBegin + 2 * i) != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

// The children lying in [first, end), one after another, each on a 32-bit boundary.
// Every child is at least 8 bytes long, so the walk ends.
class ChildWalk {
 public:
  ChildWalk(std::string_view bytes, std::size_t first, std::size_t end)
      : bytes_(bytes), next_(first), end_(end) {}

  // The next child; nothing after the last one or at a malformed one (Failed()).
  std::optional<Block> Next() {
    const std::size_t at = Align4(next_);
    if (failed_ || at >= end_) return std::nullopt;
    const std::optional<Block> child = ReadBlock(bytes_, at, end_);
    if (!child) {
      failed_ = true;
      return std::nullopt;
    }
    next_ = child->end;
    return child;
  }

  bool Failed() const { return failed_; }

 private:
  std::string_view bytes_;
  std::size_t next_;
  std::size_t end_;
  bool failed_ = false;
};

void AppendUtf8(std::uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A String block's text: its value's UTF-16 units up to the first zero, as UTF-8.
// The value length counts 16-bit units; producers that count bytes instead still
// read right, as the value never runs past the block. Nothing for an unpaired
// surrogate.
std::optional<std::string> ValueText(std::string_view bytes, const Block& block) {
  const std::size_t end =
      std::min(block.end, block.valueBegin + std::size_t{2} * block.valueLength);
  std::string text;
  std::size_t at = block.valueBegin;  // at <= end throughout
  while (end - at >= 2) {
    const std::uint32_t unit = U16(bytes, at);
    at += 2;
    if (unit == 0) break;
    if (unit < 0xD800 || unit > 0xDFFF) {
      AppendUtf8(unit, text);
      continue;
    }
    if (unit > 0xDBFF || end - at < 2) return std::nullopt;
    const std::uint32_t low = U16(bytes, at);
    at += 2;
    if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
    AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), text);
  }
  return text;
}

}  // namespace

std::optional<ProgramVersionInfo> ParseVersionResource(std::string_view resource) {
  const std::optional<Block> root = ReadBlock(resource, 0, resource.size());
  if (!root || !KeyIs(resource, *root, "VS_VERSION_INFO")) return std::nullopt;

  ProgramVersionInfo info;
  if (root->valueLength != 0) {
    if (root->valueLength != kFixedInfoSize || root->end - root->valueBegin < kFixedInfoSize ||
        U32(resource, root->valueBegin) != kFixedInfoSignature) {
      return std::nullopt;
    }
    const std::uint32_t high = U32(resource, root->valueBegin + kFixedProductVersionAt);
    const std::uint32_t low = U32(resource, root->valueBegin + kFixedProductVersionAt + 4);
    info.fixedProductVersion = {
        static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high),
        static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low)};
  }

  // VS_VERSIONINFO -> StringFileInfo -> one StringTable a language -> String.
  ChildWalk parts(resource, root->valueBegin + root->valueLength, root->end);
  while (const std::optional<Block> part = parts.Next()) {
    if (!KeyIs(resource, *part, "StringFileInfo")) continue;
    ChildWalk tables(resource, part->valueBegin, part->end);
    while (const std::optional<Block> table = tables.Next()) {
      ChildWalk strings(resource, table->valueBegin, table->end);
      while (const std::optional<Block> string = strings.Next()) {
        if (!KeyIs(resource, *string, "ProductVersion")) continue;
        std::optional<std::string> text = ValueText(resource, *string);
        if (!text || text->empty()) return std::nullopt;
        info.productVersion = std::move(*text);
        return info;
      }
      if (strings.Failed()) return std::nullopt;
    }
    if (tables.Failed()) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tolvane::update
