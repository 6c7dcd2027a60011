#pragma once
// What a fuzz target does when a unit breaks a promise that is not a crash: it
// names the promise and aborts, so that libFuzzer keeps the input as a finding.

#include <cstdio>
#include <cstdlib>

namespace tolvane::fuzz {

inline void Require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

}  // namespace tolvane::fuzz
