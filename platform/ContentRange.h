#pragma once
// The Content-Range of a 206 answer (RFC 9110, 14.4): which byte its body starts
// at. A resumed download takes a 206 only when that is the byte it asked for; a
// server that sends another range would otherwise splice wrong bytes in.

#include <cstdint>
#include <optional>
#include <string>

namespace tolvane::platform {

// The first byte of "bytes FIRST-LAST/LENGTH" (LENGTH may be "*"); nothing for any
// other text.
std::optional<std::int64_t> ContentRangeStart(const std::string& value);

// Whether a 206 with this Content-Range (nothing when it had none) answers a
// request for the bytes from `offset` on.
bool RangeStartsAt(const std::optional<std::string>& contentRange, std::int64_t offset);

}  // namespace tolvane::platform
