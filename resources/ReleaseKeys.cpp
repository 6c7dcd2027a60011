#include "resources/ReleaseKeys.h"

#include <algorithm>
#include <cstddef>

// Labels placed by ReleaseKeyData.cpp around the keys' points, 64 bytes a key.
extern "C" const unsigned char tolvane_release_keys_begin[] __asm__("tolvane_release_keys_begin");
extern "C" const unsigned char tolvane_release_keys_end[] __asm__("tolvane_release_keys_end");

namespace tolvane::resources {

std::vector<platform::ReleaseKey> ReleaseKeys() {
  const std::size_t total =
      static_cast<std::size_t>(tolvane_release_keys_end - tolvane_release_keys_begin);
  std::vector<platform::ReleaseKey> keys;
  for (std::size_t at = 0; at < total; at += platform::ReleaseKey().size()) {
    // Configuring writes whole keys only. Were the data ever cut short, the last key
    // stays zero, a point on no curve that verifies nothing: a damaged build then
    // refuses every release instead of passing for one without keys.
    platform::ReleaseKey key{};
    if (total - at >= key.size())
      std::copy_n(tolvane_release_keys_begin + at, key.size(), key.begin());
    keys.push_back(key);
  }
  return keys;
}

std::uint64_t MinimumSerial() { return TOLVANE_MIN_SERIAL; }

}  // namespace tolvane::resources
