#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace grouppost::test_support {

// How a DnsResponder answers a query for its name.
enum class DnsBehaviour {
  kAnswer,    // an A query with one record, any other type with none
  kServfail,  // SERVFAIL
  kTruncate,  // over UDP an empty answer marked truncated; over TCP kAnswer's
  kSilent,    // never a reply, over UDP or TCP
};

// A DNS server on port 53 (UDP and TCP) of a loopback address, for a
// resolv.conf to name: it answers queries for name as behaviour says, and
// every other name with NXDOMAIN (kSilent: with nothing). Binding port 53
// needs root. It answers until the destructor or its lifetime, whichever
// comes first.
// Why a DnsResponder cannot be had here (binding port 53 needs root; CI
// runs as root), or "" when it can.
std::string WhyNoDnsResponder();

class DnsResponder {
 public:
  DnsResponder(std::string name, std::string ipv4,
               DnsBehaviour behaviour = DnsBehaviour::kAnswer,
               std::chrono::milliseconds lifetime = std::chrono::seconds(45));
  ~DnsResponder();
  DnsResponder(const DnsResponder&) = delete;
  DnsResponder& operator=(const DnsResponder&) = delete;

  // Empty when the sockets are bound; else why not.
  const std::string& setup_error() const { return setup_error_; }
  // The loopback address it listens on, port 53.
  const std::string& address() const { return address_; }
  // The names asked for, in arrival order, over TCP with a "tcp:" prefix.
  std::vector<std::string> queries() const;

 private:
  void Serve(std::chrono::steady_clock::time_point end);
  // The reply to a query received over UDP or TCP; empty for none.
  std::string Reply(const std::string& query, bool over_tcp);
  void ServeTcpClient(int client, std::chrono::steady_clock::time_point end);

  const std::string name_;
  const std::string ipv4_;
  const DnsBehaviour behaviour_;
  std::string address_;
  std::string setup_error_;
  int udp_ = -1;
  int tcp_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> queries_;
  std::thread thread_;
};

}  // namespace grouppost::test_support
