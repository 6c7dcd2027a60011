#include "tools/publish/VerifyReasons.h"

#include <exception>

namespace tolvane::publish {

namespace {

class BoundedString : public net::DataSink {
 public:
  BoundedString(std::string& text, std::size_t maxSize) : text_(text), maxSize_(maxSize) {}
  void Write(const char* data, std::size_t size) override {
    if (text_.size() + size > maxSize_) {
      throw net::FtpError("longer than " + std::to_string(maxSize_) + " bytes");
    }
    text_.append(data, size);
  }

 private:
  std::string& text_;
  std::size_t maxSize_;
};

bool Says(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

FetchedFile FetchSaying(net::FtpSession& session, const std::string& name, std::size_t maxSize) {
  FetchedFile fetched;
  std::string text;
  try {
    BoundedString sink(text, maxSize);
    session.Get(name, sink);
    fetched.bytes = text;
  } catch (const std::exception& e) {
    fetched.failure = e.what();
  }
  return fetched;
}

std::string FailureAdvice(const std::string& failure) {
  if (Says(failure, "status 401") || Says(failure, "status 403")) {
    return "the login is refused: check the user and password (--user, --password-file)";
  }
  if (Says(failure, "status 404") || Says(failure, ": 550")) {
    return "nothing there: is this the address clients are given, and is the release uploaded?";
  }
  if (Says(failure, "certificate") || Says(failure, "SSL") || Says(failure, "TLS")) {
    return "the server's certificate is not trusted: give its authority with --cacert (clients "
           "need it in the system's store)";
  }
  if (Says(failure, "530")) return "the login is refused: check --user and --password-file";
  if (Says(failure, "cannot connect") || Says(failure, "Couldn't connect")) {
    return "no server answers there: check the address and port";
  }
  return "";
}

}  // namespace tolvane::publish
