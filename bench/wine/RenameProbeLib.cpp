// RenameProbeLib.dll: a real PE library for RenameProbe.exe to load, so that its
// file is mapped as an image while the probe renames and deletes it.

#include <windows.h>

extern "C" __declspec(dllexport) int ProbeAnswer() { return 42; }
