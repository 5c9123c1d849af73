#include "support/test_server.h"

#include <signal.h>
#include <sys/socket.h>

#include <utility>

#include "support/request_reader.h"

namespace grouppost::test_support {
namespace {

// Bounds the threads a misbehaving client can make the server start.
constexpr std::size_t kMaxConnections = 64;

bool IsIpv6(const std::string& address) {
  return address.find(':') != std::string::npos;
}

// Reads the first TLS record, the ClientHello, whole, and returns what came
// of it (less on an early end, a stop or the deadline). With nothing left
// unread, the caller's close is an orderly end of stream in the middle of
// the handshake rather than a reset.
std::string ReadClientHello(int fd, const Trigger& stop,
                            Clock::time_point deadline) {
  std::string record;
  std::size_t wanted = 5;  // the record header holds the length
  while (record.size() < wanted &&
         WaitForFd(fd, POLLIN, stop, deadline) == Readiness::kReady) {
    char chunk[4096];
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    record.append(chunk, static_cast<std::size_t>(got));
    if (record.size() >= 5) {
      const auto high = static_cast<unsigned char>(record[3]);
      const auto low = static_cast<unsigned char>(record[4]);
      wanted = 5 + std::size_t{high} * 256 + low;
    }
  }
  return record;
}

}  // namespace

TestServer::TestServer(ServerConfig config)
    : config_(std::move(config)), end_(Clock::now() + config_.lifetime) {
  // OpenSSL writes to its sockets with write(); a peer that has gone away
  // must cost a failed write, not the test process.
  signal(SIGPIPE, SIG_IGN);
  bool needs_tls = false;
  for (const ListenerSpec& wanted : config_.listeners) {
    int port = wanted.port;
    if (wanted.same_port_as) {
      if (*wanted.same_port_as >= sockets_.size()) {
        setup_error_ = "same_port_as names no earlier listener";
        return;
      }
      port = sockets_[*wanted.same_port_as].port;
    }
    Result<BoundSocket> bound = ListenOnLoopback(wanted.address, port);
    if (!bound.ok()) {
      setup_error_ = bound.failure().message;
      return;
    }
    sockets_.push_back(std::move(bound.value()));
    needs_tls = needs_tls || wanted.transport == Transport::kTls ||
                wanted.transport == Transport::kEither;
  }
  if (needs_tls) {
    Result<SslContext> context =
        MakeServerContext(config_.cert_file, config_.key_file);
    if (!context.ok()) {
      setup_error_ = context.failure().message;
      return;
    }
    tls_ = std::move(context.value());
  }
}

TestServer::~TestServer() { Stop(); }

int TestServer::port(std::size_t listener) const {
  return listener < sockets_.size() ? sockets_[listener].port : 0;
}

std::string TestServer::Authority(std::size_t listener) const {
  const std::string& address = config_.listeners.at(listener).address;
  const std::string host = IsIpv6(address) ? "[" + address + "]" : address;
  return host + ":" + std::to_string(port(listener));
}

std::string TestServer::Origin(std::size_t listener) const {
  const Transport transport = config_.listeners.at(listener).transport;
  const bool tls = transport == Transport::kTls ||
                   transport == Transport::kHangUpInHandshake;
  return (tls ? "https://" : "http://") + Authority(listener);
}

void TestServer::Serve(Script script) {
  if (!setup_error_.empty() || acceptor_.joinable()) return;
  script_ = std::move(script);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

void TestServer::Release() { release_.Fire(); }

void TestServer::Stop() {
  std::call_once(stopped_, [this] {
    stop_.Fire();
    if (acceptor_.joinable()) acceptor_.join();
    // The acceptor has ended, so no thread is added from here on.
    std::lock_guard lock(threads_mutex_);
    for (std::thread& connection : connections_) connection.join();
  });
}

bool TestServer::WaitForRequests(std::size_t count,
                                 std::chrono::milliseconds timeout) const {
  return recording_.WaitForRequests(count, timeout);
}

bool TestServer::WaitForAnswers(std::size_t count,
                                std::chrono::milliseconds timeout) const {
  return recording_.WaitForAnswers(count, timeout);
}

std::vector<RecordedRequest> TestServer::requests() const {
  return recording_.requests();
}

void TestServer::AcceptLoop() {
  std::vector<pollfd> fds;
  for (const BoundSocket& socket : sockets_) {
    fds.push_back({socket.fd.get(), POLLIN, 0});
  }
  fds.push_back({stop_.fd(), POLLIN, 0});
  while (!stop_.fired()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now());
    if (left.count() <= 0) {
      stop_.Fire();  // the lifetime is over: every connection closes too
      return;
    }
    if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) {
      continue;
    }
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      UniqueFd fd = AcceptConnection(sockets_[i].fd.get());
      if (fd.valid()) StartConnection(i, std::move(fd));
    }
  }
}

void TestServer::StartConnection(std::size_t listener, UniqueFd fd) {
  std::lock_guard lock(threads_mutex_);
  // Past the bound the connection is closed unanswered, as fd goes.
  if (connections_.size() >= kMaxConnections) return;
  const std::size_t connection = connections_.size();
  connections_.emplace_back(
      [this, listener, connection, fd = std::move(fd)]() mutable {
        ServeConnection(listener, connection, std::move(fd));
      });
}

std::unique_ptr<Stream> TestServer::OpenStream(std::size_t listener,
                                               std::size_t connection,
                                               UniqueFd fd) {
  bool tls = false;
  switch (config_.listeners[listener].transport) {
    case Transport::kPlain:
      break;
    case Transport::kTls:
      tls = true;
      break;
    case Transport::kHangUpInHandshake: {
      std::string hello = ReadClientHello(fd.get(), stop_, end_);
      // Recorded before the close (fd's, on return), so a client that has
      // seen the close finds it there.
      if (!hello.empty()) {
        recording_.Add(RecordedRequest{listener, connection, std::move(hello)});
      }
      return nullptr;
    }
    case Transport::kEither: {
      if (WaitForFd(fd.get(), POLLIN, stop_, end_) != Readiness::kReady) {
        return nullptr;
      }
      unsigned char first = 0;
      // 0x16 opens every TLS handshake record; no HTTP method starts so.
      tls = recv(fd.get(), &first, 1, MSG_PEEK) == 1 && first == 0x16;
      break;
    }
  }
  if (tls) return AcceptTls(std::move(fd), tls_.get(), stop_, end_);
  return MakePlainStream(std::move(fd), stop_);
}

void TestServer::ServeConnection(std::size_t listener, std::size_t connection,
                                 UniqueFd fd) {
  const std::unique_ptr<Stream> stream =
      OpenStream(listener, connection, std::move(fd));
  if (!stream) return;
  std::string pending;
  while (!stop_.fired()) {
    std::optional<std::string> bytes = ReadRequest(*stream, &pending, end_);
    if (!bytes) return;
    const std::size_t index = recording_.Add(
        RecordedRequest{listener, connection, std::move(*bytes)});
    if (!Answer(*stream, StepFor(script_, index))) return;
  }
}

// False when the connection is done with: closed, stalled or stopped.
bool TestServer::Answer(Stream& stream, const Step& step) {
  if (step.delay.count() > 0 &&
      WaitForAny({&stop_}, Clock::now() + step.delay)) {
    return false;
  }
  switch (step.kind) {
    case StepKind::kClose:
      return false;
    case StepKind::kHold:
      WaitForAny({&stop_, &release_}, end_);
      if (stop_.fired() || !release_.fired()) return false;
      break;
    case StepKind::kReset: {
      if (!WriteHead(stream, step)) return false;
      // A moment for the client to read what came first: the reset then
      // meets a response in progress rather than discarding it unread.
      if (WaitForAny({&stop_}, Clock::now() + std::chrono::milliseconds(50))) {
        return false;
      }
      const linger reset{1, 0};  // a zero linger time: close() sends RST
      setsockopt(stream.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      return false;
    }
    case StepKind::kStall:
      if (WriteHead(stream, step)) recording_.CountAnswer();
      WaitForAny({&stop_}, end_);
      return false;
    case StepKind::kAnswer:
      break;
  }
  if (step.pace.count() > 0) {
    if (!WriteHead(stream, step) || !stream.Write(step.body, end_)) {
      return false;
    }
  } else if (!stream.Write(step.head + step.body, end_)) {
    return false;
  }
  recording_.CountAnswer();
  return true;
}

bool TestServer::WriteHead(Stream& stream, const Step& step) {
  if (step.pace.count() <= 0) return stream.Write(step.head, end_);
  for (const char byte : step.head) {
    if (!stream.Write(std::string_view(&byte, 1), end_) ||
        WaitForAny({&stop_}, Clock::now() + step.pace)) {
      return false;
    }
  }
  return true;
}

}  // namespace grouppost::test_support
