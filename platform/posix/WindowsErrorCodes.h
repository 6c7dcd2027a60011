#pragma once
// The Windows error codes the stand-in file system answers with (beyond those in
// platform/FileSystem.h that callers look at), and the one Win32 gives where a
// POSIX call fails with an errno.

#include <cstdint>

namespace tolvane::platform {

inline constexpr std::uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorNotSameDevice = 17;
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint32_t kErrorDirNotEmpty = 145;
inline constexpr std::uint32_t kErrorFilenameTooLong = 206;
inline constexpr std::uint32_t kErrorDirectory = 267;
inline constexpr std::uint32_t kErrorCantResolveFilename = 1921;

// The Windows code for a call on a path that failed with `posixError`. A missing
// name (ENOENT) is "file not found" when the folder that should hold it exists,
// else "path not found".
std::uint32_t WindowsErrorFromErrno(int posixError, bool parentIsFolder);

}  // namespace tolvane::platform
