#include "tools/publish/Subcommands.h"

#include <set>

namespace tolvane::publish {

namespace {

// Limits synopsis lines and option help. Summaries are printed as they stand, so their line breaks
// are written into the table by hand.
constexpr std::size_t kSynopsisWidth = 78;

constexpr const char* kProjectNote =
    "--project FILE (any command): what the command line leaves out is taken from\n"
    "that release project file.\n";

// The clients' locale as gen takes it (ClientLocale.h).
std::vector<OptionGroup> WritingLocale() {
  // The two words share a group only for display, as [--am-word W --pm-word W]; ArgumentsFor takes
  // options one by one whatever their group.
  return {
      {Shown::kOptional,
       {{"time-format", "F",
         "the clients' time format: en-US, ko-KR, en-GB, de-DE, ja-JP or a pattern such as "
         "\"hh:mm:ss tt\" (default H:mm:ss)"}}},
      {Shown::kOptional,
       {{"codepage", "N", "the clients' ANSI code page (default: the time format's own)"}}},
      {Shown::kOptional,
       {{"am-word", "W", "the morning word of a pattern with tt (UTF-8)"},
        {"pm-word", "W", "the afternoon word of a pattern with tt (UTF-8)"}}},
  };
}

// The manifest and the locale as the commands that read a list take them
// (ListReading.h): the manifest's form, each part replaced by its option.
std::vector<OptionGroup> ReadingLocale(const std::string& whereFound) {
  // whereFound lands inside the parentheses of the first help text, so it must read on from
  // "default: ". For stage the result is "(default: LIST.manifest, when there is one; it is staged
  // beside the list)".
  return {
      {Shown::kOptional,
       {{"manifest", "FILE",
         "how the list was written, as gen recorded it (default: " + whereFound + ")"}}},
      {Shown::kOptional,
       {{"time-format", "F",
         "read times in this form instead of the manifest's (en-US, ko-KR, en-GB, de-DE, "
         "ja-JP or a pattern; without a manifest H:mm:ss)"}}},
      {Shown::kOptional,
       {{"codepage", "N",
         "read the list in this code page instead of the manifest's (default without one: "
         "the time format's own)"}}},
      {Shown::kOptional,
       {{"am-word", "W", "the morning word instead of the manifest's (UTF-8)"},
        {"pm-word", "W", "the afternoon word instead of the manifest's (UTF-8)"}}},
  };
}

// The groups of `then` follow those of `first`, and usage prints them in that order: a command's
// own options, then the shared locale ones. Taking `first` by value lets the copy be extended and
// returned without touching the caller's.
std::vector<OptionGroup> Joined(std::vector<OptionGroup> first,
                                const std::vector<OptionGroup>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

std::vector<Subcommand> Table() {
  const std::string beside = "LIST.manifest, when there is one";
  return {
      {"gen", GenCommand, "RELEASE MAPPING",
       Joined(
           {
               {Shown::kRequired,
                {{"tz", "ZONE", "the clients' time zone, an IANA name (Asia/Seoul)"}}},
               {Shown::kOptional,
                {{"key", "release-key.pem", "sign the list and the version files with this key"},
                 {"serial", "N",
                  "the signed list's serial, above the previous list's (default: one above)"}}},
               {Shown::kOptional,
                {{"unsigned", "", "write an unsigned list where the previous one was signed"}}},
               {Shown::kOptional,
                {{"outside-product", "",
                  "allow mapped local folders outside C:\\Ombrix\\Tessaline\\"}}},
               {Shown::kOptional,
                {{"sign-offline", "release-key.pub.pem",
                  "instead of --key: write the digests and RELEASE/signing-request.txt for "
                  "`sign` on the machine that holds the private key"}}},
               {Shown::kOptional,
                {{"out", "LIST",
                  "where the list goes (default RELEASE/Tessaline/UpGradeList.Txt)"}}},
               {Shown::kOptional,
                {{"manifest", "FILE",
                  "where the manifest goes (default LIST.manifest, where the other commands "
                  "look for it)"}}},
           },
           WritingLocale()),
       "Writes a release's upgrade list, its manifest (which records the time zone, time\n"
       "format, code page and signing), each customer folder's vercheck.txt, and (with\n"
       "--key) their signatures, or (with --sign-offline) what `sign` is to sign."},
      {"sign",
       SignCommand,
       "REQUEST",
       {{Shown::kRequired, {{"key", "release-key.pem", "the release's private key"}}}},
       "On the machine that holds the private key: signs exactly the files a signing\n"
       "request (gen --sign-offline) names, each checked against its SHA-256 and each\n"
       "signature as clients check it, and nothing else."},
      {"lint", LintCommand, "LIST", ReadingLocale(beside),
       "Checks a hand-written upgrade list as clients will read it; without a manifest\n"
       "it says which form it assumed."},
      {"verify", VerifyCommand, "ftp://HOST[:PORT] | https://HOST/PATH/",
       Joined(
           {
               {Shown::kOptional,
                {{"user", "U",
                  "the login (FTP: default anonymous; https: Basic, none by default)"}}},
               {Shown::kOneOf,
                {{"password", "P", "the password (never printed)"},
                 {"password-file", "F", "a file whose first line is the password"}}},
               {Shown::kOptional,
                {{"company", "CODE", "check this customer's folder at every place clients look"}}},
               {Shown::kOptional,
                {{"key", "release-key.pub.pem",
                  "check signatures as clients with these release keys do"}}},
               {Shown::kOptional,
                {{"cacert", "FILE",
                  "https: trust this certificate authority (PEM) instead of the system's"}}},
               {Shown::kOptional,
                {{"deep", "",
                  "fetch files with SHA256 lines and the compressed files and patches, and "
                  "check their digests and what they decode to"}}},
               {Shown::kOptional,
                {{"release", "RELEASE",
                  "with --deep, apply each patch to its base from RELEASE.deltas/history"}}},
           },
           ReadingLocale("the one beside the list on the server")),
       "Checks a live server, read only, as clients will find it: an FTP server, or a\n"
       "web server at the UpdateUrl clients are given."},
      {"diff",
       DiffCommand,
       "OLD.manifest NEW.manifest",
       {{Shown::kOptional,
         {{"release", "RELEASE", "the release folder the new manifest was made from"},
          {"bump-stamps", "",
           "move the stamps of changed files clients would never fetch two seconds on"}}}},
       "Prints DFILE rows for dropped files; names changes clients would never fetch and\n"
       "changes of time zone, time format, code page or release key."},
      {"plan", PlanCommand, "LIST",
       Joined(
           {
               {Shown::kExactlyOneOf,
                {{"install", "FOLDER", "the installation, a folder standing for C:\\"},
                 {"listing", "FILE",
                  "the installation as lines of C:\\path<TAB>size<TAB>stamp, or a manifest"}}},
               {Shown::kOptional,
                {{"tz", "ZONE", "the clients' time zone instead of the manifest's"}}},
               {Shown::kOptional,
                {{"company", "CODE",
                  "the customer code: the customer folder it looks in, and its self-update and "
                  "logo decisions over the release's folder of that code"}}},
               {Shown::kOptional,
                {{"updater-version", "V",
                  "the installed Tolvane.exe's version (default: older than every build)"}}},
               {Shown::kOptional,
                {{"key", "release-key.pub.pem",
                  "decide as clients with these release keys (default: a build without keys)"}}},
           },
           ReadingLocale(beside)),
       "Shows what a client with the given installation would do with a list, then in\n"
       "its customer folder (with --company)."},
      {"stage", StageCommand, "RELEASE OUT",
       Joined(
           {
               {Shown::kOptional,
                {{"list", "LIST", "the list (default RELEASE/Tessaline/UpGradeList.Txt)"}}},
               {Shown::kOptional,
                {{"company", "CODE", "stage this customer's folder only (default: all)"}}},
               {Shown::kOptional,
                {{"http", "", "for a web server or object store: OUT.upload.sh, not OUT.lftp"}}},
               {Shown::kOptional,
                {{"channel", "NAME",
                  "FTP: OUT.lftp uploads below /NAME/, the root of that channel's clients' "
                  "login"}}},
               {Shown::kOptional,
                {{"served-names", "",
                  "RELEASE is a staged tree: its names are the clients' bytes, not UTF-8"}}},
               {Shown::kOptional,
                {{"notes", "FILE",
                  "the release notes, staged beside the list (default RELEASE/NOTES.txt, when "
                  "there is one)"}}},
           },
           ReadingLocale(beside + "; it is staged beside the list")),
       "Lays out a release's server tree in OUT and the upload order in OUT.lftp (or,\n"
       "with --http, OUT.upload.sh)."},
      {"sign-folder",
       SignFolderCommand,
       "FOLDER",
       {{Shown::kOneOf,
         {{"key", "release-key.pem", "sign vercheck.txt with this key"},
          {"unsigned", "", "write it unsigned, removing its old signature"}}},
        {Shown::kOptional,
         {{"stop-flag", "on|off", "set or clear the stop flag instead of StopCheck.txt"}}},
        {Shown::kOptional,
         {{"serial", "N", "the version file's serial (default: one above the folder's)"}}}},
       "Writes one customer folder's vercheck.txt from its Quendro.exe, logo and\n"
       "StopCheck.txt (or --stop-flag), for the customer the folder is named for\n"
       "(.../CompanyCode/<code>/), and (with --key) vercheck.txt.sig."},
      {"release",
       ReleaseCommand,
       "PROJECT",
       {{Shown::kOptional,
         {{"serial", "N", "the signed list's serial (default: one above the live one)"}}},
        {Shown::kOptional,
         {{"unsigned", "",
           "publish unsigned where the previous release was signed or the "
           "project has a key"}}}},
       "Runs gen, diff, stage, the upload and verify from a release project file,\n"
       "stopping at the first problem with what to do."},
      {"promote",
       PromoteCommand,
       "PROJECT",
       {{Shown::kRequired,
         {{"from", "CHANNEL", "the channel whose last release is promoted"},
          {"to", "CHANNEL", "the channel it is published to"}}},
        {Shown::kOptional,
         {{"serial", "N", "its serial there (default: one above every serial seen)"}}}},
       "Publishes a channel's last release, the same files and digests, to another\n"
       "channel under the next serial there, re-signed; uploads and verifies it."},
      {"rollback",
       RollbackCommand,
       "PROJECT",
       {{Shown::kOptional, {{"channel", "CHANNEL", "the channel (default: the project's)"}}},
        {Shown::kOptional, {{"serial", "N", "its serial (default: one above every serial seen)"}}}},
       "Publishes the channel's previous release again under a new, higher serial: the\n"
       "files the last release removed come back, the files it added are deleted."},
      {"keygen",
       KeygenCommand,
       "PREFIX",
       {},
       "Makes a release key pair: PREFIX.pem, the private key (mode 0600), and\n"
       "PREFIX.pub.pem, the public key; never replaces an existing file."},
  };
}

std::string OptionText(const CommandOption& option) {
  return "--" + option.name + (option.value.empty() ? "" : " " + option.value);
}

std::string GroupText(const OptionGroup& group) {
  // Alternatives are set apart by a bar and options that may go together by a blank, so password
  // and password-file become [--password P | --password-file F].
  const char* joint =
      group.shown == Shown::kOneOf || group.shown == Shown::kExactlyOneOf ? " | " : " ";
  std::string text;
  for (const CommandOption& option : group.options) {
    text += (text.empty() ? "" : joint) + OptionText(option);
  }
  // There is no default case, so a compiler that warns about unhandled enumerators will point here
  // when Shown gains a value.
  switch (group.shown) {
    case Shown::kRequired:
      return text;
    case Shown::kOptional:
    case Shown::kOneOf:
      return "[" + text + "]";
    case Shown::kExactlyOneOf:
      return "(" + text + ")";
  }
  // Reached only by a value outside the enumerators; without it such a value would run off the end
  // of the function.
  return text;
}

// Words of `text` on lines of at most kSynopsisWidth columns, each after `indent`.
std::string Wrapped(const std::string& text, const std::string& indent) {
  std::string wrapped;
  std::string line = indent;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    // The last word has no blank after it. Its end becomes the text's size, which puts the next
    // start past the end and stops the loop.
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 is the blank before the word. A line that holds nothing but the indent never breaks,
    // so a word too long for the width gets an over-long line of its own instead of leaving an
    // empty one before it.
    if (line.size() > indent.size() && line.size() + 1 + word.size() > kSynopsisWidth) {
      wrapped += line + "\n";
      line = indent;
    }
    line += (line.size() > indent.size() ? " " : "") + word;
    start = end + 1;
  }
  // The line being filled is still pending here, whatever its length; an empty text gives one line
  // with just the indent.
  return wrapped + line + "\n";
}

// The synopsis with every continuation line indented by `extra` more.
std::string Indented(const std::string& synopsis, const std::string& extra) {
  std::string text;
  // The first line gets nothing, since its indent is the caller's to write. In ToolUsage the four
  // blanks of a continuation line become six, under a first line that starts after two.
  for (const char c : synopsis) {
    text += c;
    if (c == '\n') text += extra;
  }
  return text;
}

}  // namespace

const std::vector<Subcommand>& Subcommands() {
  // Built on the first call and never deleted, so the reference stays valid until the process
  // ends, even for destructors that run at exit.
  static const auto* const table = new std::vector<Subcommand>(Table());
  return *table;
}

std::optional<Subcommand> FindSubcommand(const std::string& name) {
  // Names must match whole and in case; there are no abbreviations. The caller gets a copy of the
  // entry.
  for (const Subcommand& command : Subcommands()) {
    if (name == command.name) return command;
  }
  return std::nullopt;
}

std::string Synopsis(const Subcommand& command, std::size_t lead) {
  std::string text = command.name + " " + command.operands;
  // `lead` counts columns the caller prints before the text; it is not written here, only allowed
  // for in the first line's width.
  std::size_t column = lead + text.size();
  for (const OptionGroup& group : command.groups) {
    const std::string part = GroupText(group);
    // For stage after "usage: tolvane-publish " the lead is 23 and "stage RELEASE OUT" adds 17,
    // making 40. [--list LIST] brings it to 54 and [--company CODE] to 71. [--http] would need 71
    // + 1 + 8 = 80, over 78, so it starts the next line. A group is never split.
    if (column + 1 + part.size() > kSynopsisWidth) {
      text += "\n   ";
      // Three blanks are written here; the fourth is the one put before every group.
      column = 3;
    }
    column += 1 + part.size();
    text += " " + part;
  }
  return text;
}

std::string SubcommandUsage(const Subcommand& command) {
  const std::string lead = "usage: tolvane-publish ";
  std::string text = lead + Synopsis(command, lead.size()) + "\n" + command.summary + "\n";
  if (!command.groups.empty()) text += "options:\n";
  for (const OptionGroup& group : command.groups) {
    for (const CommandOption& option : group.options) {
      text += "  " + OptionText(option) + "\n" + Wrapped(option.help, "      ");
    }
  }
  return text + kProjectNote + "See docs/publishing.md.\n";
}

std::string ToolUsage() {
  std::string text = "usage: tolvane-publish COMMAND ...\n";
  for (const Subcommand& command : Subcommands()) {
    text += "  " + Indented(Synopsis(command, 2), "  ") + "\n";
  }
  text +=
      "'tolvane-publish COMMAND --help' shows one command's usage and options;\n"
      "'tolvane-publish --version' the tool's version and the formats it writes.\n";
  text += kProjectNote;
  return text;
}

// Only names, and whether each takes a value, reach the parser. That --tz is required, or that two
// options exclude each other, stays in Shown and is not passed on. A command name not in the table
// leaves both sets empty.
Arguments ArgumentsFor(const std::string& command, const CommandArgs& args) {
  std::set<std::string> valued;
  std::set<std::string> flags;
  if (const auto found = FindSubcommand(command)) {
    for (const OptionGroup& group : found->groups) {
      // For stage this puts http among the flags and list, company, manifest, time-format,
      // codepage, am-word and pm-word among the options with a value.
      for (const CommandOption& option : group.options) {
        (option.value.empty() ? flags : valued).insert(option.name);
      }
    }
  }
  return Arguments(args, valued, flags);
}

}  // namespace tolvane::publish
