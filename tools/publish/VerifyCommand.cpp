// verify: a live server checked as clients will find it, read only.

#include <cstdio>

#include "net/BlockingFtpClient.h"
#include "tools/publish/Arguments.h"
#include "tools/publish/ClientLocale.h"
#include "tools/publish/Commands.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/Verify.h"

namespace tolvane::publish {

namespace {

struct ServerAddress {
  std::string host;
  std::uint16_t port = 21;
};

ServerAddress ParseFtpUrl(const std::string& url) {
  const std::string scheme = "ftp://";
  if (url.compare(0, scheme.size(), scheme) != 0)
    throw PublishError("expected ftp://HOST, got " + url);
  std::string rest = url.substr(scheme.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  ServerAddress address;
  const std::size_t colon = rest.rfind(':');
  if (colon != std::string::npos) {
    const int port = IntegerValue("port", rest.substr(colon + 1));
    if (port < 1 || port > 65535) throw PublishError("not a port: " + rest.substr(colon + 1));
    address.port = static_cast<std::uint16_t>(port);
    rest.erase(colon);
  }
  if (rest.empty() || rest.find_first_of("/@") != std::string::npos) {
    throw PublishError("expected ftp://HOST[:PORT] (give the login with --user and --password)");
  }
  address.host = rest;
  return address;
}

}  // namespace

int VerifyCommand(const CommandArgs& commandArgs) {
  std::set<std::string> valued = {"user", "password", "password-file", "company", "key"};
  valued.insert(kClientLocaleOptions.begin(), kClientLocaleOptions.end());
  const Arguments args(commandArgs, valued, {"deep"});
  args.ExpectPositional(1, 1);
  const ServerAddress address = ParseFtpUrl(args.Positional()[0]);
  const ClientLocale locale = ClientLocaleFrom(args);

  VerifyOptions options;
  options.host = address.host;
  options.user = args.Value("user").value_or("anonymous");
  if (const auto file = args.Value("password-file")) {
    options.password = ReadFileBytes(*file);
    while (!options.password.empty() &&
           (options.password.back() == '\n' || options.password.back() == '\r')) {
      options.password.pop_back();
    }
  } else {
    options.password = args.Value("password").value_or("anonymous@");
  }
  options.companyCode = args.Value("company").value_or("");
  if (const auto key = args.Value("key")) options.keys = ReadPublicKeys(*key);
  options.deep = args.Flag("deep");
  options.lint = {locale.format.Words(), locale.codePage};

  // Nothing to keep painting: the waits need no message pump here.
  net::BlockingFtpClient session([] {}, address.port);
  const VerifyReport report = VerifyServer(session, options);
  std::fputs(FormatReport(report).c_str(), stdout);
  std::fputs(FormatFindings(report.findings, address.host).c_str(), stdout);
  return HasErrors(report.findings) ? 1 : 0;
}

}  // namespace tolvane::publish
