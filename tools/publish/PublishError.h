#pragma once
// The one error type of the publishing tool: a message for the publisher, naming
// the file or line at fault (never the content of a key).

#include <stdexcept>

namespace tolvane::publish {

class PublishError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tolvane::publish
