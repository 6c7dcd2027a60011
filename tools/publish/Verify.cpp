#include "tools/publish/Verify.h"

#include <algorithm>

#include "settings/NameValueLines.h"
#include "tools/publish/ReleaseNotes.h"
#include "tools/publish/Stage.h"
#include "tools/publish/VerifySteps.h"
#include "update/Places.h"
#include "update/Convert.h"

namespace tolvane::publish {

namespace {

// Fills up to the column width, so "1200" at width 12 gets eight spaces. Text that is as wide or
// wider is kept whole and gets one space, so that columns never run together.
std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

}  // namespace

VerifyReport VerifyServer(net::ServerSession& session, const VerifyOptions& options) {
  VerifyContext context(session, options);
  try {
    session.Connect(options.host, options.user, options.password);
  } catch (const net::ServerError& e) {
    context.Fault(std::string("cannot log in: ") + e.what());
    return std::move(context.report);
  }
  try {
    if (const auto list = VerifyListFetch(context)) {
      const LintOptions lint =
          options.readWith ? options.readWith(*list, FetchManifestBeside(context)) : options.lint;
      for (Finding& f : LintList(*list, lint)) context.report.findings.push_back(std::move(f));
      context.report.notes = FetchNotesBeside(context);
      const ListContent content = ReadListRows(*list);
      if (context.Keyed()) VerifyDigestLines(context, content);
      VerifyListedFiles(context, content);
      VerifySmallerForms(context, content);
      if (!update::Trim(options.companyCode).empty()) VerifyCustomerFolders(context, content);
    }
  } catch (const net::ServerError& e) {
    context.Fault(std::string("the connection failed: ") + e.what());
  }
  session.Quit();
  return std::move(context.report);
}

std::string FormatReport(const VerifyReport& report) {
  std::string text;
  if (report.notes) {
    text += "Release notes (" + NotesBeside(update::kServerUpgradeList) + "):\n";
    for (const std::string& line : settings::SplitLines(*report.notes)) {
      text += "  " + NotesHeadline(line + "\n") + "\n";
    }
  }
  if (!report.files.empty()) {
    std::size_t width = 12;
    for (const FileSeen& f : report.files) width = std::max(width, f.serverPath.size() + 2);
    text += "What a client finds for each listed file:\n  " + Padded("file", width) +
            Padded("listed", 12) + Padded("server", 12) + "status\n";
    for (const FileSeen& f : report.files) {
      text += "  " + Padded(f.serverPath, width) + Padded(f.listedSize, 12) +
              Padded(f.serverSize < 0 ? "-" : std::to_string(f.serverSize), 12) + f.status + "\n";
    }
  }
  if (!report.customers.empty()) {
    text += "What a client finds in its customer folder:\n";
    for (const CustomerSeen& c : report.customers) {
      text += "  " + c.place.path + "   (" + c.place.when + ")\n";
      if (!c.entered) {
        text += "      missing\n";
        continue;
      }
      std::string logos;
      for (const std::string& l : c.logos) logos += (logos.empty() ? "" : ", ") + l;
      text += "      version file " + c.versionFile + ", stop flag " + (c.stopFlag ? "SET" : "no") +
              ", version " + (c.version.empty() ? "-" : c.version) + ",\n      next build " +
              c.nextBuild + ", logo " + (logos.empty() ? "-" : logos) + "\n";
    }
  }
  return text;
}

}  // namespace tolvane::publish
