#pragma once
// The code trust of a client run by the publisher's tool (verify, plan): the
// publisher cannot compare a build's code signer with a client's, so every next
// build passes that check, none is the running build, and the running program's
// file is not known.

#include <string>

#include "platform/CodeTrust.h"

namespace tolvane::publish {

class PublisherTrust : public platform::CodeTrust {
 public:
  bool AcceptsNextBuild(const std::string&) override { return true; }
  bool IsRunningBuild(const std::string&) override { return false; }
  std::string RunningProgramPath() override { return std::string(); }
};

}  // namespace tolvane::publish
