// RenameProbe.exe: what this system does when the updater's way of replacing a
// file (the old file renamed aside with MoveFileEx, the new one renamed into its
// place, the old one deleted) meets a file that is in use: a library loaded by
// this process or by another one, a program that is running, a file held open by
// a reader that shares reading only, or also deleting; and what a lookup and a
// rename cost in a folder of many files. Prints one line a fact or a figure; it
// decides nothing and fails on nothing.
//
//   RenameProbe.exe FOLDER          the probe; FOLDER (a Windows path) is made and
//                                  filled with copies of RenameProbeLib.dll and of
//                                  this program
//   RenameProbe.exe hold-library PATH READY RELEASE
//   RenameProbe.exe wait READY RELEASE
//                                  the helpers it starts: load PATH (or just run),
//                                  write READY, wait up to 60 s for RELEASE

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Outcome(BOOL ok) {
  if (ok) return "ok";
  return "failed, error " + std::to_string(GetLastError());
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Fact(const std::string& what, const std::string& outcome) {
  std::printf("%-74s %s\n", what.c_str(), outcome.c_str());
  std::fflush(stdout);
}

bool WriteMark(const char* path) {
  HANDLE mark = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (mark == INVALID_HANDLE_VALUE) return false;
  CloseHandle(mark);
  return true;
}

void AwaitMark(const char* path) {
  for (int i = 0; i < 1200 && !Exists(path); ++i) Sleep(50);
}

std::string OwnPath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length < MAX_PATH ? length : 0);
}

std::string Beside(const std::string& path, const std::string& name) {
  return path.substr(0, path.find_last_of('\\') + 1) + name;
}

// A helper process of this program, started from PROGRAM; returns once it wrote READY.
struct Helper {
  PROCESS_INFORMATION process{};
  std::string release;
  bool started = false;
};

Helper StartHelper(const std::string& program, const std::string& arguments,
                   const std::string& ready, const std::string& release) {
  Helper helper;
  helper.release = release;
  DeleteFileA(ready.c_str());
  DeleteFileA(release.c_str());
  std::string line = "\"" + program + "\" " + arguments + " \"" + ready + "\" \"" + release + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &helper.process)) {
    Fact("start the helper " + program, Outcome(FALSE));
    return helper;
  }
  helper.started = true;
  AwaitMark(ready.c_str());
  return helper;
}

void StopHelper(Helper& helper) {
  if (!helper.started) return;
  WriteMark(helper.release.c_str());
  WaitForSingleObject(helper.process.hProcess, 10000);
  CloseHandle(helper.process.hProcess);
  CloseHandle(helper.process.hThread);
  helper.started = false;
  Sleep(200);
}

// What is tried on TARGET while something uses it: either the new file renamed
// straight over it, or the updater's three steps (aside to a backup, the new file
// into TARGET's place, the backup deleted), with whether the names end up where
// they should.
enum class Way { kOver, kAside };

void ReplaceInUse(const std::string& label, Way way, const std::string& target,
                  const std::string& fresh) {
  const std::string backup = target + ".bak";
  DeleteFileA(backup.c_str());
  const DWORD through = MOVEFILE_WRITE_THROUGH;
  if (way == Way::kOver) {
    Fact(label + ": new file renamed straight over it (REPLACE_EXISTING)",
         Outcome(MoveFileExA(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | through)));
    Fact(label + ": deleted while in use", Outcome(DeleteFileA(target.c_str())));
    return;
  }
  Fact(label + ": old file renamed aside",
       Outcome(MoveFileExA(target.c_str(), backup.c_str(), through)));
  Fact(label + ": new file renamed into its place",
       Outcome(MoveFileExA(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | through)));
  Fact(label + ": backup deleted while in use", Outcome(DeleteFileA(backup.c_str())));
  Fact(label + ": backup's name still there after that", Exists(backup) ? "yes" : "no");
}

int Probe(const std::string& folder) {
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string self = OwnPath();
  const std::string library = Beside(self, "RenameProbeLib.dll");
  const auto place = [&folder](const std::string& name) { return folder + "\\" + name; };
  const auto copy = [](const std::string& from, const std::string& to) {
    SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(to.c_str());
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE))
      Fact("copy " + from + " to " + to, Outcome(FALSE));
  };
  const Way ways[] = {Way::kOver, Way::kAside};
  const auto named = [](const char* stem, Way way) {
    return std::string(stem) + (way == Way::kOver ? "-over" : "-aside");
  };
  // Whatever is left of a try once its user is gone.
  const auto tidy = [](const std::string& label, const std::string& target) {
    const std::string backup = target + ".bak";
    if (Exists(backup)) {
      Fact(label + ": backup deleted once no longer in use", Outcome(DeleteFileA(backup.c_str())));
    }
  };

  // 1. A library this process has loaded.
  for (Way way : ways) {
    const std::string stem = named("self", way);
    const std::string target = place(stem + ".dll"), fresh = place(stem + ".new");
    const std::string label = "library loaded by this process";
    copy(library, target);
    copy(library, fresh);
    HMODULE module = LoadLibraryA(target.c_str());
    if (module == nullptr) {
      Fact(label + ": LoadLibrary", Outcome(FALSE));
      continue;
    }
    ReplaceInUse(label, way, target, fresh);
    using Answer = int (*)();
    auto answer =
        reinterpret_cast<Answer>(reinterpret_cast<void*>(GetProcAddress(module, "ProbeAnswer")));
    Fact(label + ": its code still runs after that",
         answer != nullptr && answer() == 42 ? "yes" : "no");
    FreeLibrary(module);
    tidy(label, target);
  }

  // 2. A library another process has loaded, 3. a program that is running.
  for (int kind = 0; kind < 2; ++kind) {
    for (Way way : ways) {
      const std::string stem = named(kind == 0 ? "other" : "running", way);
      const std::string target = place(stem + (kind == 0 ? ".dll" : ".exe"));
      const std::string fresh = place(stem + ".new");
      const std::string label =
          kind == 0 ? "library loaded by another process" : "program that is running";
      copy(kind == 0 ? library : self, target);
      copy(kind == 0 ? library : self, fresh);
      Helper helper =
          kind == 0 ? StartHelper(self, "hold-library \"" + target + "\"", place(stem + ".ready"),
                                  place(stem + ".release"))
                    : StartHelper(target, "wait", place(stem + ".ready"), place(stem + ".release"));
      if (!helper.started) continue;
      ReplaceInUse(label, way, target, fresh);
      DWORD code = 0;
      Fact(label + ": still running after that",
           GetExitCodeProcess(helper.process.hProcess, &code) && code == STILL_ACTIVE ? "yes"
                                                                                      : "no");
      StopHelper(helper);
      tidy(label, target);
    }
  }

  // 4. Plain files held open by a reader, by the share modes it allows others.
  const struct {
    const char* label;
    DWORD share;
  } readers[] = {
      {"file read, sharing read only", FILE_SHARE_READ},
      {"file read, sharing read and write", FILE_SHARE_READ | FILE_SHARE_WRITE},
      {"file read, sharing read and delete", FILE_SHARE_READ | FILE_SHARE_DELETE},
  };
  int n = 0;
  for (const auto& reader : readers) {
    for (Way way : ways) {
      const std::string stem = named(("held" + std::to_string(n)).c_str(), way);
      const std::string target = place(stem + ".dat"), fresh = place(stem + ".new");
      copy(library, target);
      copy(library, fresh);
      HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, reader.share, nullptr, OPEN_EXISTING,
                                0, nullptr);
      if (held == INVALID_HANDLE_VALUE) {
        Fact(std::string(reader.label) + ": open", Outcome(FALSE));
        continue;
      }
      ReplaceInUse(reader.label, way, target, fresh);
      char byte = 0;
      DWORD got = 0;
      Fact(std::string(reader.label) + ": the reader still reads (its old file)",
           ReadFile(held, &byte, 1, &got, nullptr) && got == 1 ? "yes" : "no");
      CloseHandle(held);
      tidy(reader.label, target);
    }
    ++n;
  }

  // 5. What a name costs in a folder of many files: the commit looks names up that
  // do not exist yet (free backup names, targets of renames) and renames within
  // the folder.
  for (int files : {10, 1000, 3000}) {
    const std::string many = place("many" + std::to_string(files));
    CreateDirectoryA(many.c_str(), nullptr);
    for (int i = 0; i < files; ++i) {
      const std::string name = many + "\\f" + std::to_string(i) + ".dat";
      HANDLE made = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
    }
    constexpr int kTimes = 500;
    LARGE_INTEGER frequency{}, t0{}, t1{}, t2{}, t3{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t0);
    for (int i = 0; i < kTimes; ++i) {
      GetFileAttributesA((many + "\\~tv" + std::to_string(10000000 + i) + ".b00").c_str());
    }
    QueryPerformanceCounter(&t1);
    for (int i = 0; i < kTimes; ++i) {
      GetFileAttributesA((many + "\\f" + std::to_string(i % files) + ".dat").c_str());
    }
    QueryPerformanceCounter(&t2);
    for (int i = 0; i < kTimes; ++i) {
      const std::string from = many + "\\f" + std::to_string(i % files) + ".dat";
      const std::string to = many + "\\~tv" + std::to_string(20000000 + i) + ".b00";
      MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
      MoveFileExA(to.c_str(), from.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    QueryPerformanceCounter(&t3);
    const auto us = [&frequency](const LARGE_INTEGER& a, const LARGE_INTEGER& b, int count) {
      return std::to_string((b.QuadPart - a.QuadPart) * 1000000 / frequency.QuadPart / count) +
             " us";
    };
    const std::string where = "folder of " + std::to_string(files) + " files: ";
    Fact(where + "attributes of a name that is not there", us(t0, t1, kTimes));
    Fact(where + "attributes of a name that is there", us(t1, t2, kTimes));
    Fact(where + "rename to a new name (MoveFileEx, write-through)", us(t2, t3, 2 * kTimes));
  }

  // 6. A delete left for the next start of the system, as a last resort.
  const std::string scratch = place("scratch.bak");
  copy(library, scratch);
  Fact("delete at the next restart (MOVEFILE_DELAY_UNTIL_REBOOT)",
       Outcome(MoveFileExA(scratch.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold-library" && argc == 5) {
    HMODULE module = LoadLibraryA(argv[2]);
    if (module == nullptr) return 1;
    WriteMark(argv[3]);
    AwaitMark(argv[4]);
    FreeLibrary(module);
    return 0;
  }
  if (mode == "wait" && argc == 4) {
    WriteMark(argv[2]);
    AwaitMark(argv[3]);
    return 0;
  }
  if (argc == 2) return Probe(argv[1]);
  std::fprintf(stderr, "usage: RenameProbe.exe FOLDER\n");
  return 2;
}
