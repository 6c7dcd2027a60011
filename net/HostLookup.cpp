/*
 * Resolves a host name on a detached thread and brings the outcome back as a handler on the
 * client's io_context. Start gives the thread a Shared block that both sides own, so it outlives
 * whichever lets go first. The mutex guards just the io pointer, which Drop nulls and LookUp
 * checks before posting. The result fields need no lock, since the posted handler writes them on
 * the thread running the io_context.
 */
#include "net/HostLookup.h"

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>

#include "net/ReleaseServer.h"

namespace tolvane::net {

struct HostLookup::Shared {
  std::mutex mutex;
  asio::io_context* io = nullptr;  // guarded by mutex; null once given up on
  // Written on the client's thread only, by the handler the lookup posts.
  bool done = false;
  std::string error;
  asio::ip::address_v4 address;
};

void HostLookup::Start(const std::string& host) {
  Drop();
  auto shared = std::make_shared<Shared>();
  shared->io = &io_;
  work_ = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
      io_.get_executor());
  try {
    std::thread([shared, host] { LookUp(shared, host); }).detach();
  } catch (const std::system_error& e) {
    work_.reset();
    throw ServerError("cannot look up " + host + ": " + e.what());
  }
  // Set only once the thread has started, so after a failed start Done() stays false.
  current_ = std::move(shared);
}

bool HostLookup::Done() const { return current_ && current_->done; }

const std::string& HostLookup::Error() const { return current_->error; }

const asio::ip::address_v4& HostLookup::Address() const { return current_->address; }

void HostLookup::Drop() {
  if (current_) {
    // The inner scope releases the mutex before reset() may destroy the block that holds it.
    std::lock_guard<std::mutex> lock(current_->mutex);
    current_->io = nullptr;
  }
  current_.reset();
  work_.reset();
}

void HostLookup::LookUp(const std::shared_ptr<Shared>& shared, const std::string& host) {
  std::string error;
  asio::ip::address_v4 address;
  try {
    // A synchronous lookup on an io_context of this thread's own: no further
    // thread is involved.
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    asio::error_code ec;
    auto results = resolver.resolve(asio::ip::tcp::v4(), host, "", ec);
    if (ec) {
      error = ec.message();
    } else {
      // Stands unless an IPv4 entry below clears it.
      error = "no IPv4 address";
      for (const auto& entry : results) {
        if (entry.endpoint().address().is_v4()) {
          address = entry.endpoint().address().to_v4();
          error.clear();
          break;
        }
      }
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Held across the post: Drop blocks on it, so once Drop returns this thread no longer touches
  // the io_context.
  std::lock_guard<std::mutex> lock(shared->mutex);
  if (!shared->io) return;
  asio::post(*shared->io, [shared, error, address] {
    shared->done = true;
    shared->error = error;
    shared->address = address;
  });
}

}  // namespace tolvane::net
