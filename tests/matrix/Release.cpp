/*
 * Builds one fixed update scenario in memory and can write its starting state to a file system.
 * The same byte strings feed both the server's file map and the contents expected afterwards, so
 * the two cannot drift apart. The scenario is built on the first request and then shared
 * read-only. The install step walks its tracked files and writes those that have installed bytes.
 */
#include "tests/matrix/Release.h"

#include <cstdio>

#include "fsutil/FileHelpers.h"
#include "tests/update/RunFixture.h"

namespace tolvane::testing {

namespace {

// `size` bytes that start with `head` and go on in a pattern of their own, so that
// no two files (and no part of one) look alike.
std::string Bytes(const std::string& head, std::size_t size, unsigned seed) {
  std::string bytes = head;
  // Unsigned arithmetic wraps, so a seed gives the same bytes on every run. A 14-character head
  // with size 120000 leaves 119986 bytes to generate.
  unsigned x = seed;
  while (bytes.size() < size) {
    x = x * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(x >> 16));
  }
  bytes.resize(size);
  return bytes;
}

std::string ListRow(const std::string& name, std::size_t size, const char* when) {
  return "FILE " + name + " " + std::to_string(size) + " " + when + "\r\n";
}

Release Make() {
  constexpr const char* kCustomer = "/Tessaline/client/CompanyCode/C001/";
  Release r;
  r.library = {
      "dll",        "C:\\Ombrix\\Tessaline\\Korvel.dll", std::nullopt,
      std::nullopt, Bytes("MZ library 2.0", 120000, 1),  DosStamp(2024, 2, 20, 10, 15, 30)};
  r.client = {"exe",
              "C:\\Ombrix\\Tessaline\\Halvenor.exe",
              Bytes("MZ main client 1.0", 100000, 2),
              DosStamp(2023, 11, 5, 14, 30, 10),
              Bytes("MZ main client 2.0", 200018, 3),
              DosStamp(2024, 2, 20, 10, 16, 0)};
  r.readme = {"readme",      "C:\\Ombrix\\Tessaline\\readme.txt",
              "read me\r\n", DosStamp(2023, 11, 5, 14, 30, 12),
              "read me\r\n", DosStamp(2023, 11, 5, 14, 30, 12)};
  r.logo = {"logo",
            "C:\\Ombrix\\Tessaline\\mark.png",
            Bytes("old logo", 2000, 4),
            DosStamp(2024, 3, 6, 17, 0, 0),  // yesterday: fetched again today
            Bytes("new logo", 30000, 5),
            std::nullopt};
  r.nextBuild = {"next build",
                 "C:\\Work\\Quendro.exe",
                 std::nullopt,
                 std::nullopt,
                 Bytes("MZ updater 1.4", 150000, 6),
                 std::nullopt};
  // Head, size and seed are the same on both sides, so the two allowed contents are identical and
  // any change to this file shows.
  r.updater = {"updater",    "C:\\Work\\Tolvane.exe",          Bytes("MZ updater 1.3", 5000, 7),
               std::nullopt, Bytes("MZ updater 1.3", 5000, 7), std::nullopt};

  // Sizes come from the released bytes, but the times are typed again here and must match the
  // releasedStamp values above. The client folder has to stay last: ExpectedOutcome relies on the
  // customer folder lying below the folder of the last row.
  r.serverFiles["/Tessaline/UpGradeList.Txt"] =
      "SPATH /Tessaline/bin\r\n"
      "CPATH C:\\Ombrix\\Tessaline\r\n" +
      ListRow("Korvel.dll", r.library.released.size(), "2024-02-20 10:15:30") +
      ListRow("readme.txt", r.readme.released.size(), "2023-11-05 14:30:12") +
      "SPATH /Tessaline/client/\r\n"
      "CPATH C:\\Ombrix\\Tessaline\\\r\n" +
      ListRow("Halvenor.exe", r.client.released.size(), "2024-02-20 10:16:00");
  r.serverFiles["/Tessaline/bin/Korvel.dll"] = r.library.released;
  r.serverFiles["/Tessaline/bin/readme.txt"] = r.readme.released;
  r.serverFiles["/Tessaline/client/Halvenor.exe"] = r.client.released;
  r.serverFiles[std::string(kCustomer) + "StopCheck.txt"] = "stop\r\n";
  r.serverFiles[std::string(kCustomer) + "vercheck.txt"] = "Product=7\r\nTolvane=1.4\r\n";
  r.serverFiles[std::string(kCustomer) + "Quendro.exe"] = r.nextBuild.released;
  r.serverFiles[std::string(kCustomer) + "mark.png"] = r.logo.released;
  return r;
}

}  // namespace

// The local static is initialised once, even when several threads make the first call together.
const Release& RepresentativeRelease() {
  static const Release release = Make();
  return release;
}

void InstallOldRelease(platform::PosixFileSystem& fs, const Release& release) {
  for (const TrackedFile* f : release.All()) {
    if (!f->installed) continue;
    fsutil::MakeDirChain(fs, f->local);
    auto file = fs.CreateOrTruncate(f->local);
    file->Write(f->installed->data(), f->installed->size());
    file->Close();
    // Stamped after the close, because writing moves the modification time.
    if (f->installedStamp) fs.SetLocalDosStamp(f->local, *f->installedStamp);
  }
}

}  // namespace tolvane::testing
