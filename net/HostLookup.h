#pragma once
// Looks up a host name's IPv4 address on a thread of its own that nobody waits
// for. The result is handed to the client's io_context, so that a wait on it
// ends as soon as it is there. A lookup given up on (its time ran out, or the
// application is ending) runs on detached and its late result is dropped: the
// process never waits for it at exit. Asio's own asynchronous lookup runs on a
// resolver thread that the io_context joins when it is destroyed, so a lookup
// the system's resolver is slow to answer would keep a closed program alive.
// Only the clients' sources include this header (it brings in Asio).

#include <memory>
#include <string>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address_v4.hpp>

namespace tolvane::net {

class HostLookup {
 public:
  explicit HostLookup(asio::io_context& io) : io_(io) {}
  ~HostLookup() { Drop(); }
  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  // Starts a lookup of host, dropping any earlier one. Throws ServerError when no
  // thread can be started for it.
  void Start(const std::string& host);
  // The result has arrived (it arrives through the io_context's handlers).
  bool Done() const;
  // After Done: empty on success, else why the lookup failed.
  const std::string& Error() const;
  const asio::ip::address_v4& Address() const;
  // Drops the lookup, also one under way: its thread finishes on its own,
  // unheard.
  void Drop();

 private:
  struct Shared;
  static void LookUp(const std::shared_ptr<Shared>& shared, const std::string& host);

  asio::io_context& io_;
  std::shared_ptr<Shared> current_;
  // Keeps the io_context's waits waiting while the answer is out.
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work_;
};

}  // namespace tolvane::net
