/*
 * Turns a release project into command-line arguments and merges them under what the user typed.
 * WithProjectDefaults takes --project out, notes which options and operands are given, asks
 * ProjectArguments for the command's defaults and adds those that are still open. The two
 * functions share one layout: operands first, then options, each value right after its option. The
 * merge walks the defaults by that layout, so a new default has to keep it.
 */
#include "tools/publish/ProjectDefaults.h"

#include <set>

#include "tools/publish/ListReading.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Rails.h"
#include "tools/publish/ReleaseScan.h"

namespace tolvane::publish {

namespace {

void Add(CommandArgs& args, const std::string& option, const std::string& value) {
  // An option without its value would take the next word as one, so an empty setting leaves out
  // both.
  if (value.empty()) return;
  args.push_back("--" + option);
  args.push_back(value);
}

// The server verify checks by default: the FTP server, else the web server.
const ProjectServer* VerifiedServer(const ReleaseProject& project) {
  // The address, user, password file and certificate of verify all come from the one server chosen
  // here.
  if (project.ftp) return &*project.ftp;
  if (project.web) return &*project.web;
  return nullptr;
}

}  // namespace

// A command with no branch here gets an empty result, so a project adds nothing to it.
CommandArgs ProjectArguments(const std::string& command, const ReleaseProject& project) {
  CommandArgs args;
  const std::string list = ReleaseListPath(project.folder);
  // A project may list several customers, but verify and plan take the first as their default.
  const std::string firstCustomer = project.customers.empty() ? "" : project.customers[0];
  if (command == "gen") {
    args = {project.folder, project.mapping};
    Add(args, "tz", project.zone);
    Add(args, "time-format", project.timeFormat);
    Add(args, "key", project.privateKey.value_or(""));
    if (project.outsideProduct) args.push_back("--outside-product");
  } else if (command == "stage") {
    args = {project.folder, project.StagedOf(project.channel)};
    Add(args, "channel", project.channel);
    Add(args, "notes", project.NotesFile());
  } else if (command == "verify") {
    if (const ProjectServer* server = VerifiedServer(project)) {
      args = {server == &*project.web ? project.WebUrl() : project.FtpUrlOf(project.channel)};
      Add(args, "user", server->user);
      Add(args, "password-file", server->passwordFile);
      Add(args, "cacert", server->cacert);
    }
    Add(args, "company", firstCustomer);
    Add(args, "key", project.publicKey.value_or(""));
  } else if (command == "plan") {
    args = {list};
    Add(args, "company", firstCustomer);
  } else if (command == "lint") {
    args = {list};
  } else if (command == "diff") {
    // The staged release's manifest is the first operand and the release folder's the second, so
    // the older state comes before the newer.
    args = {ManifestBeside(ReleaseListPath(project.StagedOf(project.channel))),
            ManifestBeside(list)};
    Add(args, "release", project.folder);
  } else if (command == "sign-folder") {
    Add(args, "key", project.privateKey.value_or(""));
  }
  return args;
}

CommandArgs WithProjectDefaults(const Subcommand& command, const CommandArgs& args) {
  CommandArgs given;
  std::optional<std::string> projectFile;
  // Both spellings are taken out, and the last one wins if there are several. "--project=" is ten
  // characters long, so substr(10) leaves the file name.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--project" && i + 1 < args.size()) {
      projectFile = args[++i];
    } else if (args[i].rfind("--project=", 0) == 0) {
      projectFile = args[i].substr(10);
    } else {
      given.push_back(args[i]);
    }
  }
  if (!projectFile) return args;
  const ReleaseProject project = LoadReleaseProject(*projectFile);

  // What the command line names already, and whether it has operands.
  std::set<std::string> named;
  bool operands = false;
  for (const std::string& arg : given) {
    if (arg.rfind("--", 0) == 0) {
      // The name lies between the dashes and any "=": for "--tz=UTC" the "=" is at 4, so two
      // characters from 2 give "tz".
      named.insert(arg.substr(
          2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2));
    }
  }
  // An operand is a word that is no option and no option's value.
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::string& arg = given[i];
    if (arg.rfind("--", 0) != 0) {
      operands = true;
      continue;
    }
    // "--name=value" carries its value in the same word, so the next word is not skipped.
    if (arg.find('=') != std::string::npos) continue;
    for (const OptionGroup& group : command.groups) {
      for (const CommandOption& option : group.options) {
        // Stepping over the value keeps it from being counted as an operand, which would drop the
        // project's own operands.
        if (option.name == arg.substr(2) && !option.value.empty()) ++i;
      }
    }
  }
  // True means the default must stay out. With options a and b in a one-of group, a given b blocks
  // a default a; in other groups only a itself does.
  const auto groupNamed = [&](const std::string& name) {
    for (const OptionGroup& group : command.groups) {
      bool inGroup = false;
      bool anyNamed = false;
      for (const CommandOption& option : group.options) {
        inGroup = inGroup || option.name == name;
        anyNamed = anyNamed || named.count(option.name) != 0;
      }
      if (inGroup) {
        const bool oneOf = group.shown == Shown::kOneOf || group.shown == Shown::kExactlyOneOf;
        return named.count(name) != 0 || (oneOf && anyNamed);
      }
    }
    return true;  // not an option of this command: never added
  };

  // A keyed project whose private key is kept elsewhere signs nothing here.
  // (gen --sign-offline signs elsewhere: that is what such a project is for.)
  if (command.name == "gen" && project.Keyed() && !project.privateKey && named.count("key") == 0 &&
      named.count("sign-offline") == 0) {
    RequireSigning(false, "the project names a release key", named.count("unsigned") != 0);
  }
  const CommandArgs defaults = ProjectArguments(command.name, project);
  CommandArgs merged;
  std::size_t i = 0;
  // This loop runs to the first option even when operands are given, because the option loop below
  // goes on from the same i.
  for (; i < defaults.size() && defaults[i].rfind("--", 0) != 0; ++i) {
    if (!operands) merged.push_back(defaults[i]);
  }
  merged.insert(merged.end(), given.begin(), given.end());
  for (; i < defaults.size(); ++i) {
    const std::string name = defaults[i].substr(2);
    // In "--key k.pem --outside-product" the first option is followed by a plain word and so has a
    // value; the last is a bare flag. The value is stepped over below whether or not the option
    // was added.
    const bool valued = i + 1 < defaults.size() && defaults[i + 1].rfind("--", 0) != 0;
    if (!groupNamed(name)) {
      merged.push_back(defaults[i]);
      if (valued) merged.push_back(defaults[i + 1]);
    }
    if (valued) ++i;
  }
  return merged;
}

}  // namespace tolvane::publish
