#pragma once
// Sinks and event recorders shared by the net tests.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/ReleaseServer.h"

namespace tolvane::net::test {

// Names a value-parameterised case after its table row's name.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& row) {
  return row.param.name;
}

// The content of big.bin on the real servers (see real-servers).
inline unsigned char PatternByte(std::int64_t i) {
  return static_cast<unsigned char>((i % 251 + (i >> 16) * 31) & 255);
}

class StringSink : public DataSink {
 public:
  void Write(const char* data, std::size_t size) override { bytes.append(data, size); }
  std::string bytes;
};

// Compares what arrives with PatternByte without keeping it.
class PatternSink : public DataSink {
 public:
  void Write(const char* data, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) {
      if (static_cast<unsigned char>(data[i]) !=
              PatternByte(count + static_cast<std::int64_t>(i)) &&
          firstWrong < 0) {
        firstWrong = count + static_cast<std::int64_t>(i);
      }
    }
    count += static_cast<std::int64_t>(size);
  }
  std::int64_t count = 0;
  std::int64_t firstWrong = -1;
};

// Records the transfer events as "begin", "progress N", "end".
struct EventLog {
  void Attach(TransferEvents& events) {
    events.onBegin = [this] { entries.push_back("begin"); };
    events.onProgress = [this](std::int64_t bytes) {
      lastProgress = bytes;
      ++progressCount;
    };
    events.onEnd = [this] { entries.push_back("end"); };
  }
  std::vector<std::string> entries;
  std::int64_t lastProgress = -1;
  int progressCount = 0;
};

}  // namespace tolvane::net::test
