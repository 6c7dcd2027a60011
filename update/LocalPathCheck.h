#pragma once
// Local paths from the server that the run must not touch: a network path would
// make the system talk SMB to a host of the server's choosing (and offer it the
// user's credentials), and a device name is no file at all.

#include <optional>
#include <string>

namespace tolvane::update {

// Why `path` is refused, or nothing when it is an ordinary local path: it begins
// with two separators (\\host\share, \\?\, \\.\, //host), or one of its parts is a
// device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$, with or
// without an extension).
std::optional<std::string> RefusedLocalPath(const std::string& path);

}  // namespace tolvane::update
