/*
 * Implements the code page conversions with iconv. FromUtf8 and ToUtf8 both go through Convert,
 * which opens a descriptor, converts the whole text and closes it again, so calls share no state.
 */
#include <errno.h>
#include <iconv.h>

#include "tools/publish/CodePage.h"
#include "tools/publish/PublishError.h"

namespace tolvane::publish {

namespace {

std::string IconvName(int codePage) {
  switch (codePage) {
    case 949:
      return "CP949";
    case 932:
      return "CP932";
    default:
      return "CP" + std::to_string(codePage);
  }
}

// Whole-text conversion; nothing on the first character that does not convert.
std::optional<std::string> Convert(const std::string& text, const std::string& to,
                                   const std::string& from) {
  const iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw PublishError("this system cannot convert between " + from + " and " + to);
  }
  // Four output bytes for each input byte plus 16 spare. If that were still too small, iconv would
  // fail and the caller would get nothing, not a shortened text.
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t result = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  // A call without input makes iconv write out whatever it still holds back; without it the end of
  // the text could be lost.
  const bool flushed = ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1);
  ::iconv_close(cd);
  // A positive count is of irreversible (substituted) characters: no exact form.
  if (result != 0 || inLeft != 0 || !flushed) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::optional<std::string> FromUtf8(const std::string& utf8, int codePage) {
  return Convert(utf8, IconvName(codePage), "UTF-8");
}

std::optional<std::string> ToUtf8(const std::string& bytes, int codePage) {
  return Convert(bytes, "UTF-8", IconvName(codePage));
}

}  // namespace tolvane::publish
