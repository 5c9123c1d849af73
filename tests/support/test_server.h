#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fd.h"
#include "support/listener.h"
#include "support/recording.h"
#include "support/script.h"
#include "support/tls.h"
#include "support/trigger.h"

namespace grouppost::test_support {

enum class Transport {
  kPlain,
  kTls,
  kEither,  // TLS when the first byte opens a handshake, plain otherwise
  // Reads the client's first TLS record, records its bytes as the
  // connection's request, then closes.
  kHangUpInHandshake,
};

struct ListenerSpec {
  std::string address = "127.0.0.1";  // a loopback address only
  int port = 0;                       // 0: an ephemeral port
  Transport transport = Transport::kPlain;
  // When set, the port of that earlier listener instead of port: the same
  // port on another address.
  std::optional<std::size_t> same_port_as = std::nullopt;
};

struct ServerConfig {
  std::vector<ListenerSpec> listeners = {ListenerSpec{}};
  std::string cert_file;  // PEM chain and key, for kTls and kEither
  std::string key_file;
  // After this the server closes everything by itself.
  std::chrono::milliseconds lifetime = std::chrono::seconds(60);
};

// An HTTP/1.1 server on loopback listeners that answers from a script and
// records every request. It binds at construction, so ports are known before
// the script is written, and starts answering at Serve(). Every wait inside
// is bounded by the lifetime; the destructor stops and joins promptly.
class TestServer {
 public:
  explicit TestServer(ServerConfig config = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Empty when every listener is bound (and TLS set up); else why not.
  const std::string& setup_error() const { return setup_error_; }
  int port(std::size_t listener = 0) const;
  // "127.0.0.1:PORT", or "[::1]:PORT" for IPv6.
  std::string Authority(std::size_t listener = 0) const;
  // The authority after "https://" for a kTls or kHangUpInHandshake
  // listener, "http://" otherwise.
  std::string Origin(std::size_t listener = 0) const;

  // Starts answering with script; call once.
  void Serve(Script script);
  // Lets every held request, present and future, get its answer.
  void Release();
  // Closes every connection and joins every thread; idempotent.
  void Stop();

  // True once count requests have arrived (resp. been answered in full).
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout =
                                              std::chrono::seconds(10)) const;
  bool WaitForAnswers(std::size_t count, std::chrono::milliseconds timeout =
                                             std::chrono::seconds(10)) const;
  std::vector<RecordedRequest> requests() const;

 private:
  void AcceptLoop();
  void StartConnection(std::size_t listener, UniqueFd fd);
  void ServeConnection(std::size_t listener, std::size_t connection,
                       UniqueFd fd);
  std::unique_ptr<Stream> OpenStream(std::size_t listener,
                                     std::size_t connection, UniqueFd fd);
  bool Answer(Stream& stream, const Step& step);
  bool WriteHead(Stream& stream, const Step& step);

  ServerConfig config_;
  std::vector<BoundSocket> sockets_;
  SslContext tls_;
  std::string setup_error_;
  Script script_;
  const Clock::time_point end_;
  Trigger stop_;
  Trigger release_;
  Recording recording_;

  std::mutex threads_mutex_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
  std::once_flag stopped_;
};

}  // namespace grouppost::test_support
