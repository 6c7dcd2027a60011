/*
 * Reads the text of a project file into a ReleaseProject and derives channel addresses and folders
 * from it. Parsing goes line by line: a section header sets the current section, and each key is
 * looked up in one table whose row gives the kind of value it takes and the function that stores
 * it. Checks and defaults that need the whole file, such as a server without a url, run after the
 * last line. The address methods only join strings, while StagedChannels and NotesFile look at the
 * disk at each call, so their answers change as releases are staged.
 */
#include "tools/publish/ReleaseProject.h"

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>

#include "settings/NameValueLines.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/PublishError.h"
#include "update/Convert.h"
#include "update/UpgradeList.h"

namespace tolvane::publish {

namespace fs = std::filesystem;

namespace {

// kPath differs from kText only in that a relative value is taken against the project file's
// folder before it is stored.
enum class Kind { kText, kPath, kFlag, kList };

// One value as written: a quoted text, a bare word, or a list of quoted texts.
struct Value {
  // A list may leave this empty; a text or word that parsed has exactly one item, so items[0]
  // exists.
  std::vector<std::string> items;  // one for a text or word
  // Lets a flag refuse "true" in quotes, while texts and paths take both forms.
  bool quoted = false;
  bool list = false;
};

// One row of the key table. The parser calls `set` only after the value has passed the check for
// `kind`, so the setters read items[0] without looking first.
struct Key {
  const char* section;
  const char* name;
  Kind kind;
  std::function<void(ReleaseProject&, const Value&)> set;
};

// The server comes into being with the first key of its section. An [ftp] header with no keys
// below it therefore leaves the server unset, while a lone user key creates one that must then
// have a url.
ProjectServer& Server(std::optional<ProjectServer>& server) {
  if (!server) server.emplace();
  return *server;
}

// Every key a project may hold.
const std::vector<Key>& Keys() {
  // Built at the first call and kept until the process ends. A new key needs only a row here, and
  // a new section exists as soon as a row names it; the message that lists the sections is written
  // by hand and must be kept in step.
  static const auto* const keys = new std::vector<Key>{
      {"release", "folder", Kind::kPath, [](auto& p, auto& v) { p.folder = v.items[0]; }},
      {"release", "mapping", Kind::kPath, [](auto& p, auto& v) { p.mapping = v.items[0]; }},
      {"release", "zone", Kind::kText, [](auto& p, auto& v) { p.zone = v.items[0]; }},
      {"release", "time-format", Kind::kText, [](auto& p, auto& v) { p.timeFormat = v.items[0]; }},
      {"release", "staged", Kind::kPath, [](auto& p, auto& v) { p.staged = v.items[0]; }},
      {"release", "channel", Kind::kText, [](auto& p, auto& v) { p.channel = v.items[0]; }},
      {"release", "notes", Kind::kPath, [](auto& p, auto& v) { p.notes = v.items[0]; }},
      {"release", "outside-product", Kind::kFlag,
       [](auto& p, auto& v) { p.outsideProduct = v.items[0] == "true"; }},
      {"keys", "public", Kind::kPath, [](auto& p, auto& v) { p.publicKey = v.items[0]; }},
      {"keys", "private", Kind::kPath, [](auto& p, auto& v) { p.privateKey = v.items[0]; }},
      {"ftp", "url", Kind::kText, [](auto& p, auto& v) { Server(p.ftp).url = v.items[0]; }},
      {"ftp", "user", Kind::kText, [](auto& p, auto& v) { Server(p.ftp).user = v.items[0]; }},
      {"ftp", "password-file", Kind::kPath,
       [](auto& p, auto& v) { Server(p.ftp).passwordFile = v.items[0]; }},
      {"web", "url", Kind::kText, [](auto& p, auto& v) { Server(p.web).url = v.items[0]; }},
      {"web", "user", Kind::kText, [](auto& p, auto& v) { Server(p.web).user = v.items[0]; }},
      {"web", "password-file", Kind::kPath,
       [](auto& p, auto& v) { Server(p.web).passwordFile = v.items[0]; }},
      {"web", "cacert", Kind::kPath, [](auto& p, auto& v) { Server(p.web).cacert = v.items[0]; }},
      {"web", "upload", Kind::kText, [](auto& p, auto& v) { Server(p.web).upload = v.items[0]; }},
      {"web", "destination", Kind::kText,
       [](auto& p, auto& v) { Server(p.web).destination = v.items[0]; }},
      {"customers", "codes", Kind::kList, [](auto& p, auto& v) { p.customers = v.items; }},
  };
  return *keys;
}

bool IsSection(const std::string& name) {
  for (const Key& key : Keys()) {
    if (name == key.section) return true;
  }
  return false;
}

// A double-quoted text starting at `at`; `at` ends past its closing quote.
std::optional<std::string> QuotedAt(const std::string& text, std::size_t& at) {
  // On failure `at` stays where it was, and the callers give up on the whole value.
  std::string value;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '"') {
      at = i + 1;
      return value;
    }
    if (text[i] == '\\') {
      // A backslash may only stand before a quote or another backslash: "C:\\rel" gives C:\rel,
      // while "C:\rel" is refused. The test for the end of the text comes first, so text[i + 1] is
      // read only where it exists.
      if (i + 1 == text.size() || (text[i + 1] != '"' && text[i + 1] != '\\')) return std::nullopt;
      ++i;
    }
    value += text[i];
  }
  return std::nullopt;
}

// The first character decides the form: a quote starts a text, a bracket a list, anything else a
// bare word. The caller passes the text trimmed, so blanks left at the end do not count as
// trailing content.
std::optional<Value> ParseValue(const std::string& text) {
  Value value;
  if (text.empty()) return std::nullopt;
  if (text[0] == '"') {
    std::size_t at = 0;
    const auto quoted = QuotedAt(text, at);
    // Nothing may follow the closing quote, so a line such as zone = "Asia/Seoul" # note is
    // refused: comments need their own line.
    if (!quoted || at != text.size()) return std::nullopt;
    value.items.push_back(*quoted);
    value.quoted = true;
    return value;
  }
  if (text[0] == '[') {
    value.list = true;
    std::size_t at = 1;
    const auto skipBlanks = [&] {
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    };
    skipBlanks();
    // An empty list [] is a value with no items. It is settled before the loop, which demands a
    // quoted text at each turn.
    if (at < text.size() && text[at] == ']') {
      if (at + 1 == text.size()) return value;
      return std::nullopt;
    }
    while (true) {
      skipBlanks();
      if (at >= text.size() || text[at] != '"') return std::nullopt;
      const auto item = QuotedAt(text, at);
      if (!item) return std::nullopt;
      value.items.push_back(*item);
      skipBlanks();
      // A comma promises another text, so ["C001",] fails at the top of the next turn.
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      // The bracket must be the last character. The length is compared first, which keeps text[at]
      // within the text.
      if (at + 1 == text.size() && text[at] == ']') return value;
      return std::nullopt;
    }
  }
  // A word with a blank, quote, bracket, # or = must be written in quotes. A backslash in a bare
  // word is kept as it is, since escapes belong to quoted texts.
  if (text.find_first_of(" \t\"#[]=") != std::string::npos) return std::nullopt;
  value.items.push_back(text);
  return value;
}

// Joins by text alone, so the path need not exist and links are not followed: ../out against
// /srv/project gives /srv/out. An absolute path comes back exactly as written.
std::string Against(const fs::path& base, const std::string& path) {
  if (path.empty() || fs::path(path).is_absolute()) return path;
  return (base / path).lexically_normal().string();
}

}  // namespace

std::string ReleaseProject::WebUrlOf(const std::string& channelName) const {
  if (!web) return "";
  std::string url = update::WithTrailingSeparator(web->url, '/');
  return channelName.empty() ? url : url + channelName + "/";
}

// An empty result means that there is nowhere to upload to, which is allowed here: a project may
// name a web server only to read from it.
std::string ReleaseProject::WebDestinationOf(const std::string& channelName) const {
  if (!web || web->destination.empty()) return "";
  return channelName.empty() ? web->destination : web->destination + "/" + channelName;
}

std::string ReleaseProject::FtpUrlOf(const std::string& channelName) const {
  if (!ftp) return "";
  // Without a channel the url stays as written, with no separator added.
  if (channelName.empty()) return ftp->url;
  return update::WithTrailingSeparator(ftp->url, '/') + channelName + "/";
}

std::string ReleaseProject::StagedOf(const std::string& channelName) const {
  return channelName.empty() ? staged : staged + "." + channelName;
}

std::vector<std::string> ReleaseProject::StagedChannels() const {
  // The project's own channel comes first even when nothing has been staged for it yet.
  std::vector<std::string> channels{channel};
  const fs::path base = fs::path(staged).lexically_normal();
  // With staged = /srv/rel.staged the prefix is "rel.staged.", so the folder rel.staged.beta
  // beside it yields the channel beta.
  const std::string prefix = base.filename().string() + ".";
  std::error_code ec;
  const fs::path parent = base.parent_path().empty() ? fs::path(".") : base.parent_path();
  // A parent folder that cannot be opened gives an empty range through `ec`, so the answer is then
  // just the project's own channel and no exception.
  for (const auto& entry : fs::directory_iterator(parent, ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name.rfind(prefix, 0) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    try {
      RequireChannelName(rest, "");
    } catch (const PublishError&) {
      continue;  // STAGED.previous, STAGED.next, another channel's .previous
    }
    if (rest != channel) channels.push_back(rest);
  }
  // A project with a channel may also have releases staged without one, in the bare STAGED folder.
  // Without a channel "" is in the list already, hence the first test.
  if (!channel.empty() && fs::is_directory(staged, ec)) channels.push_back("");
  return channels;
}

std::string ReleaseProject::NotesFile() const {
  // A file named in the project is returned without a look at the disk, so a wrong name comes to
  // light where the file is read; only the default is probed.
  if (!notes.empty()) return notes;
  const std::string beside = (fs::path(folder) / "NOTES.txt").string();
  std::error_code ec;
  return fs::is_regular_file(beside, ec) ? beside : "";
}

void RequireChannelName(const std::string& name, const std::string& where) {
  // The staged folders share one name space: a channel called previous would be staged in
  // STAGED.previous, where the release before the last one without a channel is kept. Dots are
  // refused below, so beta.previous cannot pass for a channel either.
  bool good = !name.empty() && name != "previous" && name != "next" && name != "partial";
  for (const char c : name) {
    // isalnum is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    good = good && (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_');
  }
  if (!good) {
    throw PublishError(where + "'" + name +
                       "' cannot name a channel: use letters, digits, - and _ (beta, stable), "
                       "and not previous, next or partial");
  }
}

ReleaseProject ParseReleaseProject(const std::string& text, const std::string& fileName) {
  ReleaseProject project;
  project.file = fileName;
  // Made absolute first, because a project file given as a bare name has an empty parent path.
  const fs::path base = fs::absolute(fileName).parent_path();
  std::string section;
  std::map<std::string, int> seen;  // "section.key" -> line
  int number = 0;
  for (const std::string& raw : settings::SplitLines(text)) {
    ++number;
    const std::string line = update::Trim(raw);
    // Takes `number` by reference, so it reports the line being read. It always throws, and the
    // code after each call relies on that.
    const auto fail = [&](const std::string& why) {
      throw PublishError(fileName + ":" + std::to_string(number) + ": " + why);
    };
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // A line holding just "[" fails here as well, so the line has at least two characters when
      // the brackets are cut off.
      if (line.back() != ']') fail("a section is written [name]");
      section = update::Trim(line.substr(1, line.size() - 2));
      if (!IsSection(section)) {
        fail("no section [" + section +
             "]: the sections are [release], [keys], [ftp], [web] "
             "and [customers]");
      }
      continue;
    }
    // Split at the first equals sign, so a quoted value may hold more of them.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) fail("expected 'key = value' or a [section]");
    const std::string name = update::Trim(line.substr(0, equals));
    if (section.empty()) fail(name + " outside a section: put it below [release] or another");
    const Key* key = nullptr;
    for (const Key& k : Keys()) {
      if (section == k.section && name == k.name) key = &k;
    }
    if (key == nullptr) fail("[" + section + "] has no key '" + name + "'");
    const std::string id = section + "." + name;
    // The section is part of the id, so url may stand in both [ftp] and [web]. A section may be
    // opened again further down, but its keys still count as given.
    if (seen.count(id) != 0) fail(name + " is given already on line " + std::to_string(seen[id]));
    seen[id] = number;
    std::optional<Value> value = ParseValue(update::Trim(line.substr(equals + 1)));
    if (!value) fail(name + ": not a value: write \"text\", a bare word or [\"a\", \"b\"]");
    switch (key->kind) {
      case Kind::kList:
        if (!value->list) fail(name + " takes a list: [\"C001\", \"C002\"]");
        break;
      case Kind::kFlag:
        if (value->list || value->quoted ||
            (value->items[0] != "true" && value->items[0] != "false")) {
          fail(name + " takes true or false");
        }
        break;
      case Kind::kText:
      case Kind::kPath:
        if (value->list) fail(name + " takes one value, not a list");
        if (value->items[0].empty()) fail(name + " is empty");
        // Resolved before the setter runs, so the project holds paths that do not depend on the
        // current folder.
        if (key->kind == Kind::kPath) value->items[0] = Against(base, value->items[0]);
        break;
    }
    key->set(project, *value);
  }
  // A key given with an empty value was refused above, so an empty field here means that the key
  // was not given.
  const auto need = [&](const std::string& value, const char* what) {
    if (value.empty()) throw PublishError(fileName + ": [release] needs " + what);
  };
  need(project.folder, "folder = \"the release folder\"");
  need(project.mapping, "mapping = \"the mapping file\"");
  need(project.zone, "zone = \"the clients' time zone\" (an IANA name such as Asia/Seoul)");
  for (const auto* server : {&project.ftp, &project.web}) {
    if (*server && (*server)->url.empty()) {
      throw PublishError(fileName + ": [" + (server == &project.ftp ? "ftp" : "web") +
                         "] needs url");
    }
  }
  if (project.web && !project.web->destination.empty() &&
      project.web->destination.find("://") == std::string::npos) {
    project.web->destination = Against(base, project.web->destination);
  }
  // Comes after the folder has been resolved, so /srv/rel gives /srv/rel.staged, beside the
  // release folder and not inside it.
  if (project.staged.empty()) project.staged = project.folder + ".staged";
  if (!project.channel.empty()) RequireChannelName(project.channel, fileName + ": channel: ");
  return project;
}

ReleaseProject LoadReleaseProject(const std::string& fileName) {
  return ParseReleaseProject(ReadFileBytes(fileName), fileName);
}

}  // namespace tolvane::publish
