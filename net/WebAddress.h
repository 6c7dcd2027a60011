#pragma once
// Addresses of the web transport: the release's tree below the configured base
// address, and the rule on where a redirect may lead.

#include <optional>
#include <string>

namespace tolvane::net {

// "https://host:port" of an absolute http(s) address (scheme and host in lower
// case, the scheme's default port written out), or nothing for anything else:
// also for an address that clients could read two ways (a character outside
// printable ASCII, a backslash, user information, or a '?' or '#' before the
// first slash after the host). Redirects and UpdateUrl are read by this alone.
std::optional<std::string> OriginOf(const std::string& url);

// The address of `path` on the server: the base address with its path, then
// `path` without its leading slashes ("https://x/r/" and "/Tessaline/a.txt" give
// "https://x/r/Tessaline/a.txt"). Repeated slashes, "." and ".." are dropped, and
// each name is percent-encoded where a URL needs it.
std::string UrlBelow(const std::string& base, const std::string& path);

// Redirects are followed this often at most, and only within the origin.
inline constexpr int kMaxRedirects = 5;

}  // namespace tolvane::net
