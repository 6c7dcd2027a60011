/*
 * Translates the errno of a failed POSIX call into a Windows code through one switch, with several
 * errno values sharing a code where Windows draws no such distinction.
 */
#include "platform/posix/WindowsErrorCodes.h"

#include <cerrno>

#include "platform/FileSystem.h"

namespace tolvane::platform {

// `parentIsFolder` matters for ENOENT alone. Call this after a failure: 0 would fall to the
// default and come out as a general failure.
std::uint32_t WindowsErrorFromErrno(int posixError, bool parentIsFolder) {
  switch (posixError) {
    case ENOENT:
      return parentIsFolder ? kErrorFileNotFound : kErrorPathNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrorAccessDenied;
    case EEXIST:
      return kErrorAlreadyExists;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case ENAMETOOLONG:
      return kErrorFilenameTooLong;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EBUSY:
    case ETXTBSY:
      return kErrorSharingViolation;
    case EXDEV:
      return kErrorNotSameDevice;
    case EINVAL:
      return kErrorInvalidParameter;
    case ELOOP:
      return kErrorCantResolveFilename;
    default:
      return kErrorGenFailure;
  }
}

}  // namespace tolvane::platform
