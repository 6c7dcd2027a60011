// stage: the server's tree of a release, ready to upload, and the order to do it in.

#include <cstdio>
#include <filesystem>

#include "tools/publish/Arguments.h"
#include "tools/publish/ClientLocale.h"
#include "tools/publish/Commands.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/ListLint.h"
#include "tools/publish/ListReading.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/ReleaseNotes.h"
#include "tools/publish/ReleaseProject.h"
#include "tools/publish/Subcommands.h"
#include "tools/publish/ReleaseScan.h"
#include "tools/publish/Stage.h"
#include "tools/publish/StageSignatures.h"

namespace tolvane::publish {

int StageCommand(const CommandArgs& commandArgs) {
  const Arguments args = ArgumentsFor("stage", commandArgs);
  args.ExpectPositional(2, 2);
  StageOptions options;
  options.release = args.Positional()[0];
  options.out = args.Positional()[1];
  options.list = args.Value("list").value_or(ReleaseListPath(options.release));
  if (const auto code = args.Value("company")) options.companies = {*code};
  options.namesAsServed = args.Flag("served-names");
  options.notes = args.Value("notes").value_or("");
  if (options.notes.empty()) {
    const std::string beside = options.release + "/NOTES.txt";
    if (std::filesystem::is_regular_file(beside)) options.notes = beside;
  }
  if (!options.notes.empty()) {
    std::printf("notes: %s: %s\n", options.notes.c_str(),
                NotesHeadline(ReadFileBytes(options.notes)).c_str());
  }
  const std::string channel = args.Value("channel").value_or("");
  if (!channel.empty()) RequireChannelName(channel, "--channel: ");
  const std::string listText = ReadFileBytes(options.list);
  const auto manifest = ManifestOfList(args, options.list);
  if (manifest) options.manifest = manifest->name;
  const ListReading reading = ReadingOf(args, manifest, listText, options.list);
  PrintNotes(reading.notes);
  const ClientLocale& locale = reading.locale;
  options.codePage = locale.codePage;

  const auto findings = LintList(listText, {locale.format.Words(), locale.codePage});
  if (HasErrors(findings)) {
    std::fputs(FormatFindings(findings, options.list).c_str(), stderr);
    throw PublishError("the list has errors; nothing is staged");
  }
  RefuseUnsignedRelease(options, manifest && manifest->manifest.form.isSigned.value_or(false));
  const StagedRelease staged = StageRelease(options);
  for (const std::string& w : staged.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());

  const bool web = args.Flag("http");
  const std::string script = options.out + (web ? ".upload.sh" : ".lftp");
  WriteFileBytes(script,
                 web ? WebUploadScript(staged, options.out)
                     : LftpScript(staged, options.out, channel.empty() ? "" : "/" + channel));
  std::printf("staged %s; upload it in this order:\n", options.out.c_str());
  int step = 1;
  for (const UploadStep& s : staged.order) {
    std::printf("%d. %s\n", step++, s.title.c_str());
    for (const std::string& path : s.serverPaths) std::printf("     %s\n", path.c_str());
  }
  if (web) {
    std::printf(
        "Each signature goes up right after its file. A shell script doing all this: %s\n"
        "  UPLOAD='install -D -m 644' sh %s /var/www/updates\n"
        "  UPLOAD='aws s3 cp' sh %s s3://bucket/updates\n",
        script.c_str(), script.c_str(), script.c_str());
    return 0;
  }
  std::printf(
      "The version files and the list go up with their signatures under temporary names\n"
      "and are renamed into place one right after the other. An lftp script doing all\n"
      "this: %s\n"
      "  lftp -u USER ftp://HOST -e 'source %s; quit'\n",
      script.c_str(), script.c_str());
  return 0;
}

}  // namespace tolvane::publish
