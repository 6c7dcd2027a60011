#pragma once
// Text in the client machines' ANSI code page: the release folder's names are
// UTF-8, the upgrade list and the names the client sends to the server are bytes
// of the clients' code page.

#include <optional>
#include <string>

namespace tolvane::publish {

// The UTF-8 text in the Windows code page (1252, 949, 932, ...), or nothing when a
// character has no exact form there (no best-fit substitutes) or the text is not
// UTF-8. PublishError for a code page this system cannot convert to.
std::optional<std::string> FromUtf8(const std::string& utf8, int codePage);

// The code page's bytes as UTF-8, for messages and the tool's own files; nothing
// when the bytes are not text of that code page.
std::optional<std::string> ToUtf8(const std::string& bytes, int codePage);

}  // namespace tolvane::publish
