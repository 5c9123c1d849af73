#include "support/dns_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "text/ascii.h"

namespace grouppost::test_support {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr unsigned kTypeA = 1;
constexpr int kServfail = 2;
constexpr int kNxdomain = 3;

// The question's name in dotted form and where the question ends (after
// its type and class); nullopt for anything this responder does not read,
// compression included (a query has none).
struct Question {
  std::string name;
  unsigned type = 0;
  std::size_t end = 0;
};

std::optional<Question> ReadQuestion(const std::string& packet) {
  const auto byte = [&packet](std::size_t at) {
    return static_cast<unsigned char>(packet[at]);
  };
  Question question;
  std::size_t at = kHeaderSize;
  while (at < packet.size() && byte(at) != 0) {
    const std::size_t length = byte(at);
    if (length > 63 || at + 1 + length >= packet.size()) return std::nullopt;
    if (!question.name.empty()) question.name += '.';
    question.name.append(packet, at + 1, length);
    at += 1 + length;
  }
  if (at + 5 > packet.size()) return std::nullopt;
  question.type = (unsigned{byte(at + 1)} << 8) | byte(at + 2);
  question.end = at + 5;
  return question;
}

// A socket of type bound to address port 53; -1 and why not in *error.
int BindPort53(int type, const std::string& address, std::string* error) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(53);
  inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
      (type == SOCK_STREAM && listen(fd, 8) != 0)) {
    *error = std::string("bind to port 53: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// Reads exactly size bytes from fd by end; false when it cannot.
bool ReadExactly(int fd, char* data, std::size_t size,
                 std::chrono::steady_clock::time_point end) {
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd waiting{fd, POLLIN, 0};
    if (left.count() <= 0 ||
        poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    const ssize_t got = read(fd, data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::string WhyNoDnsResponder() {
  return geteuid() == 0 ? "" : "binding port 53 needs root (CI runs as root)";
}

DnsResponder::DnsResponder(std::string name, std::string ipv4,
                           DnsBehaviour behaviour,
                           std::chrono::milliseconds lifetime)
    : name_(std::move(name)), ipv4_(std::move(ipv4)), behaviour_(behaviour) {
  // Port 53 is fixed by resolv.conf, so the address varies: another test
  // run on the machine, or another responder, may hold one of them.
  for (int last = 1; last <= 64 && address_.empty(); ++last) {
    const std::string candidate = "127.53.0." + std::to_string(last);
    udp_ = BindPort53(SOCK_DGRAM, candidate, &setup_error_);
    if (udp_ < 0) continue;
    tcp_ = BindPort53(SOCK_STREAM, candidate, &setup_error_);
    if (tcp_ < 0) {
      close(udp_);
      udp_ = -1;
      continue;
    }
    address_ = candidate;
    setup_error_.clear();
  }
  if (address_.empty()) return;
  const auto end = std::chrono::steady_clock::now() + lifetime;
  thread_ = std::thread([this, end] { Serve(end); });
}

DnsResponder::~DnsResponder() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (udp_ >= 0) close(udp_);
  if (tcp_ >= 0) close(tcp_);
}

std::vector<std::string> DnsResponder::queries() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return queries_;
}

std::string DnsResponder::Reply(const std::string& query, bool over_tcp) {
  if (query.size() < kHeaderSize) return "";
  const std::optional<Question> question = ReadQuestion(query);
  if (!question) return "";
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queries_.push_back((over_tcp ? "tcp:" : "") + question->name);
  }
  if (behaviour_ == DnsBehaviour::kSilent) return "";
  const bool known = text::EqualIgnoringAsciiCase(question->name, name_);
  const bool truncated =
      known && behaviour_ == DnsBehaviour::kTruncate && !over_tcp;
  int code = known ? 0 : kNxdomain;
  if (known && behaviour_ == DnsBehaviour::kServfail) code = kServfail;
  const bool answered = code == 0 && !truncated && question->type == kTypeA;
  // The query's id and question, then: a response (truncated or not),
  // recursion desired and available, the code, one question, one answer or
  // none.
  std::string reply = query.substr(0, question->end);
  reply[2] = static_cast<char>(truncated ? 0x83 : 0x81);
  reply[3] = static_cast<char>(0x80 | code);
  const char counts[] = {0, 1, 0, static_cast<char>(answered ? 1 : 0),
                         0, 0, 0, 0};
  reply.replace(4, sizeof counts, counts, sizeof counts);
  if (answered) {
    in_addr answer_address{};
    inet_pton(AF_INET, ipv4_.c_str(), &answer_address);
    // The question's name by pointer, A, IN, 60 seconds, 4 bytes.
    const char record[] = {'\xc0', '\x0c', 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
    reply.append(record, sizeof record);
    reply.append(reinterpret_cast<const char*>(&answer_address), 4);
  }
  return reply;
}

// One query after another, each behind its two-byte length, until the
// client closes or end.
void DnsResponder::ServeTcpClient(int client,
                                  std::chrono::steady_clock::time_point end) {
  for (;;) {
    unsigned char length[2];
    if (!ReadExactly(client, reinterpret_cast<char*>(length), 2, end)) break;
    std::string query((std::size_t{length[0]} << 8) | length[1], '\0');
    if (!ReadExactly(client, query.data(), query.size(), end)) break;
    const std::string reply = Reply(query, /*over_tcp=*/true);
    if (reply.empty()) continue;
    const char prefix[] = {static_cast<char>(reply.size() >> 8),
                           static_cast<char>(reply.size() & 0xff)};
    const std::string framed = std::string(prefix, 2) + reply;
    if (send(client, framed.data(), framed.size(), MSG_NOSIGNAL) < 0) break;
  }
  close(client);
}

void DnsResponder::Serve(std::chrono::steady_clock::time_point end) {
  while (!stop_ && std::chrono::steady_clock::now() < end) {
    pollfd waiting[] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
    if (poll(waiting, 2, 50) <= 0) continue;
    if ((waiting[1].revents & POLLIN) != 0) {
      const int client = accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
      // One client at a time, for no more than a few seconds: a resolver
      // opens one connection for the query it was told to retry.
      if (client >= 0) {
        const auto limit =
            std::chrono::steady_clock::now() + std::chrono::seconds(3);
        ServeTcpClient(client, std::min(end, limit));
      }
    }
    if ((waiting[0].revents & POLLIN) == 0) continue;
    char packet[512];
    sockaddr_in peer{};
    socklen_t peer_size = sizeof peer;
    const ssize_t received =
        recvfrom(udp_, packet, sizeof packet, 0,
                 reinterpret_cast<sockaddr*>(&peer), &peer_size);
    if (received <= 0) continue;
    const std::string reply =
        Reply(std::string(packet, static_cast<std::size_t>(received)), false);
    if (reply.empty()) continue;
    sendto(udp_, reply.data(), reply.size(), 0,
           reinterpret_cast<sockaddr*>(&peer), peer_size);
  }
}

}  // namespace grouppost::test_support
