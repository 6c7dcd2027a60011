#pragma once
// The input/output error that folder creation raises: the system's error code
// and the message that belongs to it.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tolvane::fsutil {

class InOutError : public std::runtime_error {
 public:
  explicit InOutError(std::uint32_t errorCode)
      : std::runtime_error(MessageFor(errorCode)), errorCode_(errorCode) {}

  std::uint32_t ErrorCode() const noexcept { return errorCode_; }

  static std::string MessageFor(std::uint32_t errorCode) {
    switch (errorCode) {
      case 2:
        return "File not found";
      case 3:
        return "Invalid filename";
      case 4:
        return "Too many open files";
      case 5:
        return "File access denied";
      case 100:
        return "Read beyond end of file";
      case 101:
        return "Disk full";
      case 106:
        return "Invalid numeric input";
      default:
        return "I/O error " + std::to_string(errorCode);
    }
  }

 private:
  std::uint32_t errorCode_;
};

}  // namespace tolvane::fsutil
