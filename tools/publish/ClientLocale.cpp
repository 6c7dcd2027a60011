#include "tools/publish/ClientLocale.h"

#include "tools/publish/CodePage.h"
#include "tools/publish/PublishError.h"

namespace tolvane::publish {

ClientLocale ClientLocaleFrom(const Arguments& args) {
  ClientLocale locale;
  const std::string name = args.Value("time-format").value_or("H:mm:ss");
  locale.format = TimeFormatNamed(name);
  locale.codePage = locale.format.codePage;
  if (const auto page = args.Value("codepage")) {
    locale.codePage = IntegerValue("codepage", *page);
    const bool wordsInOtherPage = locale.format.codePage != locale.codePage &&
                                  locale.format.pattern.find("tt") != std::string::npos &&
                                  locale.format.codePage != 1252;
    if (wordsInOtherPage) {
      throw PublishError("the time words of " + name + " are in code page " +
                         std::to_string(locale.format.codePage) + ", not " + *page);
    }
  }
  if (!FromUtf8("a", locale.codePage)) {
    throw PublishError("code page " + std::to_string(locale.codePage) + " is not supported");
  }
  for (const char* option : {"am-word", "pm-word"}) {
    const auto word = args.Value(option);
    if (!word) continue;
    const auto bytes = FromUtf8(*word, locale.codePage);
    if (!bytes) {
      throw PublishError(std::string("--") + option + " is not representable in code page " +
                         std::to_string(locale.codePage));
    }
    (std::string(option) == "am-word" ? locale.format.amWord : locale.format.pmWord) = *bytes;
  }
  return locale;
}

}  // namespace tolvane::publish
