// The version reader over the Windows programs this tree built (build/win64 and
// build/win32, PE32+ and PE32 from the real resource compiler), read from disk in
// pieces as a downloaded program is. Skipped for a preset not built yet.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "update/ProgramVersion.h"

namespace tolvane::update {
namespace {

// TOLVANE_VERSION as that build was configured with.
std::optional<std::string> ConfiguredVersion(const std::string& buildFolder) {
  std::ifstream cache(buildFolder + "/CMakeCache.txt");
  const std::string prefix = "TOLVANE_VERSION:STRING=";
  for (std::string line; std::getline(cache, line);) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return std::nullopt;
}

TEST(BuiltProgramVersion, TheWindowsProgramSaysItsConfiguredVersion) {
  int read = 0;
  for (const char* preset : {"win64", "win32"}) {
    SCOPED_TRACE(preset);
    const std::string folder = std::string(TOLVANE_BUILD_TREE) + "/" + preset;
    std::ifstream program(folder + "/Tolvane.exe", std::ios::binary);
    const std::optional<std::string> configured = ConfiguredVersion(folder);
    if (!program || !configured) continue;
    program.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(program.tellg());
    const auto readRange = [&program](std::uint64_t offset,
                                      std::size_t count) -> std::optional<std::string> {
      std::string bytes(count, '\0');
      program.clear();
      program.seekg(static_cast<std::streamoff>(offset));
      if (!program.read(bytes.data(), static_cast<std::streamsize>(count))) return std::nullopt;
      return bytes;
    };
    const std::optional<ProgramVersionInfo> info = ReadProgramVersionInfo(readRange, size);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->productVersion, *configured);
    EXPECT_TRUE(info->fixedProductVersion);
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "no build/win64/Tolvane.exe or build/win32/Tolvane.exe yet";
}

}  // namespace
}  // namespace tolvane::update
