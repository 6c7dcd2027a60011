#include "net/WebAddress.h"

#include <algorithm>
#include <cctype>

namespace tolvane::net {

namespace {

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char above 127 can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::optional<std::string> OriginOf(const std::string& url) {
  // One reading that every client shares: printable ASCII only (WinHTTP narrows
  // other characters to '?'), no backslash (read as a slash by some), and an
  // authority that ends at the first slash and holds no '@', '?' or '#' (WinHTTP
  // ends it at the slash alone, so "https://a?@b/" would be host b to it).
  for (const char c : url) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '\\') return std::nullopt;
  }
  const std::size_t colon = url.find("://");
  if (colon == std::string::npos) return std::nullopt;
  const std::string scheme = Lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::size_t hostStart = colon + 3;
  const std::size_t hostEnd = std::min(url.find('/', hostStart), url.size());
  std::string authority = Lower(url.substr(hostStart, hostEnd - hostStart));
  if (authority.empty() || authority.find_first_of("@?#") != std::string::npos) {
    return std::nullopt;
  }
  // A port, unless the host is a bracketed IPv6 address without one.
  const std::size_t portColon = authority.rfind(':');
  const bool hasPort =
      portColon != std::string::npos && authority.find(']', portColon) == std::string::npos;
  if (!hasPort) authority += scheme == "https" ? ":443" : ":80";
  return scheme + "://" + authority;
}

std::string UrlBelow(const std::string& base, const std::string& path) {
  std::string url = base;
  if (url.empty() || url.back() != '/') url += '/';
  static const char kHex[] = "0123456789ABCDEF";
  bool first = true;
  // A trailing slash gives one last empty name, skipped below; start then passes path.size() and
  // ends the loop.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    // Empty names, "." and "..": nothing a release's path needs, and ".." would
    // climb above the base address.
    if (name.empty() || name == "." || name == "..") continue;
    if (!first) url += '/';
    first = false;
    for (const char c : name) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if (Unreserved(byte)) {
        url += c;
      } else {
        url += '%';
        url += kHex[byte >> 4];
        url += kHex[byte & 15];
      }
    }
  }
  // The loop drops the trailing separator's empty name, so the slash is restored here, unless no
  // name was added and url already ends in one.
  if (!first && !path.empty() && (path.back() == '/' || path.back() == '\\')) url += '/';
  return url;
}

}  // namespace tolvane::net
