#include "testkit/FakeWindowHost.h"

namespace tolvane::testing {

void FakeWindowHost::Run() {
  if (events_ == nullptr) return;
  platform::DispatchEvent(*this, [this] { events_->OnCreate(); });
  platform::DispatchEvent(*this, [this] { events_->OnActivate(); });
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

}  // namespace tolvane::testing
