// verify: a live server checked as clients will find it, read only.

#include <cstdio>
#include <memory>

#include "net/BlockingFtpClient.h"
#include "net/HttpSession.h"
#include "tools/publish/ChannelSession.h"
#include "net/WebAddress.h"
#include "platform/curl/CurlHttpClient.h"
#include "tools/publish/Arguments.h"
#include "tools/publish/ClientLocale.h"
#include "tools/publish/Commands.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/KeyFingerprint.h"
#include "tools/publish/ListReading.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Subcommands.h"
#include "tools/publish/ReleaseKey.h"
#include "update/Places.h"
#include "tools/publish/Verify.h"

namespace tolvane::publish {

namespace {

struct ServerAddress {
  std::string host;
  std::uint16_t port = 21;
  std::string channelFolder;  // "/beta": a channel's folder below the login's root
};

ServerAddress ParseFtpUrl(const std::string& url) {
  const std::string scheme = "ftp://";
  if (url.compare(0, scheme.size(), scheme) != 0)
    throw PublishError("expected ftp://HOST, got " + url);
  std::string rest = url.substr(scheme.size());
  ServerAddress address;
  // ftp://HOST/beta/: a channel's tree, read as its clients (whose login sees
  // that folder as its root) read it.
  if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
    address.channelFolder = rest.substr(slash);
    while (!address.channelFolder.empty() && address.channelFolder.back() == '/') {
      address.channelFolder.pop_back();
    }
    rest.erase(slash);
  }
  const std::size_t colon = rest.rfind(':');
  if (colon != std::string::npos) {
    const int port = IntegerValue("port", rest.substr(colon + 1));
    if (port < 1 || port > 65535) throw PublishError("not a port: " + rest.substr(colon + 1));
    address.port = static_cast<std::uint16_t>(port);
    rest.erase(colon);
  }
  if (rest.empty() || rest.find_first_of("/@") != std::string::npos) {
    throw PublishError(
        "expected ftp://HOST[:PORT][/CHANNEL/] (give the login with --user and --password)");
  }
  address.host = rest;
  return address;
}

// Notes where the keys given and what the manifest says of the release's signing
// disagree: verify checks signatures only with --key.
void CompareKeys(const ListForm& form, const std::vector<platform::ReleaseKey>& keys,
                 std::vector<std::string>& notes) {
  // Unset means that the manifest says nothing about signing, so there is nothing to compare.
  if (!form.isSigned) return;
  if (*form.isSigned && keys.empty()) {
    notes.push_back("the manifest says the list is signed (release key " +
                    form.releaseKeySha256.value_or("?") +
                    "): give that public key with --key to check what clients with release "
                    "keys check");
  } else if (!*form.isSigned && !keys.empty()) {
    notes.push_back("the manifest says the list is not signed");
  } else if (*form.isSigned && form.releaseKeySha256) {
    // One matching key among those given is enough.
    bool named = false;
    for (const platform::ReleaseKey& key : keys) {
      named = named || ReleaseKeyFingerprint(key) == *form.releaseKeySha256;
    }
    if (!named) {
      notes.push_back("the manifest says the list is signed with release key " +
                      *form.releaseKeySha256 + ", which --key does not hold");
    }
  }
}

}  // namespace

int VerifyCommand(const CommandArgs& commandArgs) {
  const Arguments args = ArgumentsFor("verify", commandArgs);
  args.ExpectPositional(1, 1);
  // A web server is read below its base address as clients with UpdateUrl read it.
  const std::string given = args.Positional()[0];
  const bool web = net::OriginOf(given).has_value();
  const ServerAddress address = web ? ServerAddress{given, 0, ""} : ParseFtpUrl(given);

  VerifyOptions options;
  options.host = address.host;
  if (web && options.host.back() != '/') options.host += '/';
  options.user = args.Value("user").value_or(web ? "" : "anonymous");
  if (const auto file = args.Value("password-file")) {
    options.password = ReadFileBytes(*file);
    while (!options.password.empty() &&
           (options.password.back() == '\n' || options.password.back() == '\r')) {
      options.password.pop_back();
    }
  } else {
    options.password = args.Value("password").value_or(web ? "" : "anonymous@");
  }
  options.companyCode = args.Value("company").value_or("");
  if (const auto key = args.Value("key")) options.keys = ReadPublicKeys(*key);
  options.deep = args.Flag("deep");
  options.release = args.Value("release").value_or("");
  // The list is read as its manifest says: the one given, else the one beside the
  // live list on the server.
  const auto givenManifest = GivenManifest(args);
  options.readWith = [&](const std::string& list, const std::optional<std::string>& onServer) {
    std::optional<FoundManifest> found = givenManifest;
    std::vector<std::string> notes;
    if (!found && onServer) {
      const std::string name = "the server's " + ManifestBeside(update::kServerUpgradeList);
      try {
        found = FoundManifest{name, ParseManifest(*onServer, name)};
      } catch (const PublishError& e) {
        notes.push_back(std::string(e.what()) + ": it is not used");
      }
    }
    ListReading reading = ReadingOf(args, found, list, "the live list");
    reading.notes.insert(reading.notes.begin(), notes.begin(), notes.end());
    if (found) CompareKeys(found->manifest.form, options.keys, reading.notes);
    PrintNotes(reading.notes);
    return LintOptions{reading.locale.format.Words(), reading.locale.codePage};
  };

  // Nothing to keep painting: the waits need no message pump here.
  std::unique_ptr<net::ServerSession> session;
  const std::string authority = args.Value("cacert").value_or("");
  if (!authority.empty() && !web) throw UsageError("--cacert is for https:// servers");
  if (!authority.empty()) ReadFileBytes(authority);  // a missing file is named here
  if (web) {
    session = std::make_unique<net::HttpSession>(
        [authority](const platform::HttpWaits& waits) {
          return std::make_unique<platform::CurlHttpClient>(waits, authority);
        },
        [] {}, [] { return false; });
  } else {
    // It logs in as a run does, where the probe refuses an empty password.
    session = ForChannelFolder(
        std::make_unique<net::BlockingFtpClient>([] {}, address.port, net::SessionLimits{},
                                                 net::EmptyCredentials::kRefused),
        address.channelFolder);
  }
  const VerifyReport report = VerifyServer(*session, options);
  std::fputs(FormatReport(report).c_str(), stdout);
  std::fputs(FormatFindings(report.findings, address.host).c_str(), stdout);
  return HasErrors(report.findings) ? 1 : 0;
}

}  // namespace tolvane::publish
