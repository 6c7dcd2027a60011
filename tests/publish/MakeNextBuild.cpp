// make-next-build OUT VERSION: a small Windows program whose version resource names
// VERSION, standing for a next updater build in the shell tests of tolvane-publish.

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/update/PeImageBuilder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make-next-build OUT VERSION\n", stderr);
    return 2;
  }
  const std::string version = argv[2];
  tolvane::testing::PeImageOptions options;
  options.versionResource = tolvane::testing::Encode(
      tolvane::testing::ProgramVersionBlock(std::u16string(version.begin(), version.end())));
  std::ofstream out(argv[1], std::ios::binary);
  out << tolvane::testing::BuildPeImage(options).bytes;
  return out.good() ? 0 : 1;
}
