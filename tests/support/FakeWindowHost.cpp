#include "tests/support/FakeWindowHost.h"

namespace tolvane::testing {

void FakeWindowHost::Run() {
  if (events_ == nullptr) return;
  platform::DispatchEvent(*this, [this] { events_->OnCreate(); });
  platform::DispatchEvent(*this, [this] { events_->OnActivate(); });
  // OnActivate may arm the timer or close the window, so both flags are read only now.
  if (timerEnabled && !terminated) {
    platform::DispatchEvent(*this, [this] { events_->OnStartTimer(); });
  }
}

void FakeWindowHost::ProcessMessages() {
  ++pumps;
  // A message handler that pumps again does not re-enter the test's hook.
  if (inPump_ || !onProcessMessages) return;
  inPump_ = true;
  onProcessMessages();
  inPump_ = false;
}

void FakeWindowHost::Close() {
  ++closes;
  if (events_ != nullptr) platform::DispatchEvent(*this, [this] { events_->OnClose(); });
  terminated = true;
}

bool AsciiLocale::EqualIgnoringCase(const std::string& a, const std::string& b) const {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace tolvane::testing
