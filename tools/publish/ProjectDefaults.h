#pragma once
// "--project FILE" on any command: the release project (ReleaseProject.h) fills in
// what the command line leaves out, so that no option is given twice over a
// release. Only the options the command takes are filled in, each only when the
// command line gives neither it nor another of its one-of group; the operands
// only when none are given.

#include "tools/publish/Commands.h"
#include "tools/publish/ReleaseProject.h"
#include "tools/publish/Subcommands.h"

namespace tolvane::publish {

// The arguments without --project, with the project's defaults added; the same
// arguments when no --project is given. PublishError for a project it cannot read.
CommandArgs WithProjectDefaults(const Subcommand& command, const CommandArgs& args);

// What `project` gives `command`: its operands and options, as a command line.
CommandArgs ProjectArguments(const std::string& command, const ReleaseProject& project);

}  // namespace tolvane::publish
