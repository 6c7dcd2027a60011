// A stand-in for the product's main client, for the demo and the tests: it writes
// what it was started with into "launch-record.txt" beside itself and ends.
//
//   parameters=<the command line after the program's name and the one blank that
//              follows it, byte for byte, but for a non-empty sixth field (the
//              administrator password), which reads "***">
//   folder=<the current working directory>
//   program=<the program's own path>
//
// Lines end in LF. An existing record is replaced. With the environment variable
// SAMPLECLIENT_LINGER_MS set, it stays that long after writing the record (a
// program that is still running when the next one wants its file).

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The command line's text after the program's name: the name ends at its closing
// quote or at the first blank or control character; one blank after it is the
// separator, not part of the parameters.
std::string ParameterText(const char* commandLine) {
  const std::string line = commandLine != nullptr ? commandLine : "";
  std::size_t at = 0;
  if (at < line.size() && line[at] == '"') {
    const std::size_t close = line.find('"', 1);
    at = close == std::string::npos ? line.size() : close + 1;
  } else {
    while (at < line.size() && static_cast<unsigned char>(line[at]) > ' ') ++at;
  }
  if (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return line.substr(at);
}

std::string ModulePath() {
  char path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, path, static_cast<DWORD>(sizeof path));
  return std::string(path, length < sizeof path ? length : 0);
}

std::string CurrentFolder() {
  char folder[MAX_PATH * 4];
  const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(sizeof folder), folder);
  return std::string(folder, length < sizeof folder ? length : 0);
}

// The parameter line's sixth field is the administrator password: it is recorded
// as "***" when it is not empty, so that no password lands in a file.
std::string WithoutPassword(const std::string& parameters) {
  std::size_t start = 0;
  for (int field = 1; field < 6; ++field) {
    start = parameters.find(' ', start);
    if (start == std::string::npos) return parameters;
    ++start;
  }
  const std::size_t end = parameters.find(' ', start);
  const std::size_t length = (end == std::string::npos ? parameters.size() : end) - start;
  if (length == 0) return parameters;
  return parameters.substr(0, start) + "***" + parameters.substr(start + length);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string program = ModulePath();
  const std::size_t slash = program.find_last_of("\\/");
  const std::string record =
      (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) +
      "launch-record.txt";

  const std::string text = "parameters=" + WithoutPassword(ParameterText(GetCommandLineA())) +
                           "\nfolder=" + CurrentFolder() + "\nprogram=" + program + "\n";
  // Written under another name first, so that a reader never sees half a record.
  const std::string part = record + ".part";
  if (std::FILE* file = std::fopen(part.c_str(), "wb")) {
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) == 0 && written)
      MoveFileExA(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
  if (const char* linger = std::getenv("SAMPLECLIENT_LINGER_MS")) {
    const long ms = std::strtol(linger, nullptr, 10);
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
  }
  return 0;
}
