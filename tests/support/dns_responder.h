#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace grouppost::test_support {

// A DNS server on UDP port 53 of a loopback address, for a resolv.conf to
// name: it answers an A query for name with one record holding ipv4, any
// other query for name with no record, and every other name with NXDOMAIN.
// Binding port 53 needs root. It answers until the destructor or its
// lifetime, whichever comes first.
class DnsResponder {
 public:
  DnsResponder(std::string name, std::string ipv4,
               std::chrono::milliseconds lifetime = std::chrono::seconds(30));
  ~DnsResponder();
  DnsResponder(const DnsResponder&) = delete;
  DnsResponder& operator=(const DnsResponder&) = delete;

  // Empty when the socket is bound; else why not.
  const std::string& setup_error() const { return setup_error_; }
  // The loopback address it listens on, port 53.
  const std::string& address() const { return address_; }
  // The names asked for, in arrival order.
  std::vector<std::string> queries() const;

 private:
  void Serve(std::chrono::steady_clock::time_point end);

  const std::string name_;
  const std::string ipv4_;
  std::string address_;
  std::string setup_error_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> queries_;
  std::thread thread_;
};

}  // namespace grouppost::test_support
