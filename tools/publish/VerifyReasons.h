#pragma once
// Why verify could not fetch something, in the server's own words (the HTTP status,
// the TLS library's reason, the FTP reply), and what to do about it.

#include <cstddef>
#include <optional>
#include <string>

#include "net/Ftp.h"

namespace tolvane::publish {

struct FetchedFile {
  std::optional<std::string> bytes;  // nothing when it could not be fetched
  std::string failure;               // then what the session said
};

// `name` in the session's current folder, whole, when it is at most `maxSize` bytes.
FetchedFile FetchSaying(net::FtpSession& session, const std::string& name, std::size_t maxSize);

// One clause on what to do, for what a session said when it failed; empty when
// there is nothing to add.
std::string FailureAdvice(const std::string& failure);

}  // namespace tolvane::publish
