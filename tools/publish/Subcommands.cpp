#include "tools/publish/Subcommands.h"

namespace tolvane::publish {

namespace {

// The options of every subcommand that reads or writes list rows (ClientLocale.h),
// on a line of their own.
constexpr const char* kLocaleOptions = "[--time-format F] [--codepage N] [--am-word W --pm-word W]";

std::vector<Subcommand> Table() {
  const std::string locale = "\n    " + std::string(kLocaleOptions);
  return {
      {"gen", GenCommand,
       "gen RELEASE MAPPING --tz ZONE"
       "\n    [--key release-key.pem --serial N] [--out LIST] [--manifest FILE]" +
           locale,
       "Writes a release's upgrade list, its manifest, each customer folder's vercheck.txt,\n"
       "and (with --key) their signatures."},
      {"lint", LintCommand, "lint LIST" + locale,
       "Checks a hand-written upgrade list as clients will read it."},
      {"verify", VerifyCommand,
       "verify ftp://HOST[:PORT] [--user U] [--password P | --password-file F]"
       "\n    [--company CODE] [--key release-key.pub.pem] [--deep]" +
           locale,
       "Checks a live server, read only, as clients will find it."},
      {"diff", DiffCommand, "diff OLD.manifest NEW.manifest [--release RELEASE --bump-stamps]",
       "Prints DFILE rows for dropped files; names changes clients would never fetch."},
      {"plan", PlanCommand,
       "plan LIST (--install FOLDER | --listing FILE) --tz ZONE [--company CODE]" + locale,
       "Shows what a client with the given installation would do with a list."},
      {"stage", StageCommand, "stage RELEASE OUT [--list LIST] [--company CODE]" + locale,
       "Lays out a release's server tree in OUT and the upload order in OUT.lftp."},
      {"sign-folder", SignFolderCommand,
       "sign-folder FOLDER [--key release-key.pem] [--stop-flag on|off]",
       "Writes one customer folder's vercheck.txt from its Quendro.exe, logo and\n"
       "StopCheck.txt (or --stop-flag), and (with --key) vercheck.txt.sig."},
      {"keygen", KeygenCommand, "keygen PREFIX",
       "Makes a release key pair: PREFIX.pem, the private key (mode 0600), and\n"
       "PREFIX.pub.pem, the public key; never replaces an existing file."},
  };
}

// The synopsis with every continuation line indented by `extra` more.
std::string Indented(const std::string& synopsis, const std::string& extra) {
  std::string text;
  for (const char c : synopsis) {
    text += c;
    if (c == '\n') text += extra;
  }
  return text;
}

}  // namespace

const std::vector<Subcommand>& Subcommands() {
  static const auto* const table = new std::vector<Subcommand>(Table());
  return *table;
}

std::optional<Subcommand> FindSubcommand(const std::string& name) {
  for (const Subcommand& command : Subcommands()) {
    if (name == command.name) return command;
  }
  return std::nullopt;
}

std::string SubcommandUsage(const Subcommand& command) {
  return "usage: tolvane-publish " + command.synopsis + "\n" + command.summary +
         "\nSee README, \"Publishing a release\".\n";
}

std::string ToolUsage() {
  std::string text = "usage: tolvane-publish COMMAND ...\n";
  for (const Subcommand& command : Subcommands()) {
    text += "  " + Indented(command.synopsis, "  ") + "\n";
  }
  text += "'tolvane-publish COMMAND --help' shows one command's usage.\n";
  return text;
}

}  // namespace tolvane::publish
