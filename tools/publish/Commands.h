#pragma once
// The subcommands of tolvane-publish. Each takes its arguments (without the
// subcommand's name) and gives the process's exit status; errors for the publisher
// are PublishError (UsageError for a command line it cannot take), and "--help"
// raises HelpRequested (Arguments.h). Their usage texts are in Subcommands.cpp.

#include <string>
#include <vector>

namespace tolvane::publish {

using CommandArgs = std::vector<std::string>;

int GenCommand(const CommandArgs& args);
int LintCommand(const CommandArgs& args);
int VerifyCommand(const CommandArgs& args);
int DiffCommand(const CommandArgs& args);
int PlanCommand(const CommandArgs& args);
int StageCommand(const CommandArgs& args);
int KeygenCommand(const CommandArgs& args);
int SignFolderCommand(const CommandArgs& args);
int SignCommand(const CommandArgs& args);
int ReleaseCommand(const CommandArgs& args);
int PromoteCommand(const CommandArgs& args);
int RollbackCommand(const CommandArgs& args);

}  // namespace tolvane::publish
