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

// The question's name in dotted form and where the question ends (after
// its type and class); nullopt for anything this responder does not read,
// compression included (a query has none).
struct Question {
  std::string name;
  unsigned type = 0;
  std::size_t end = 0;
};

std::optional<Question> ReadQuestion(const unsigned char* packet,
                                     std::size_t size) {
  Question question;
  std::size_t at = kHeaderSize;
  while (at < size && packet[at] != 0) {
    const std::size_t length = packet[at];
    if (length > 63 || at + 1 + length >= size) return std::nullopt;
    if (!question.name.empty()) question.name += '.';
    question.name.append(reinterpret_cast<const char*>(packet + at + 1),
                         length);
    at += 1 + length;
  }
  if (at + 5 > size) return std::nullopt;
  question.type = (unsigned{packet[at + 1]} << 8) | packet[at + 2];
  question.end = at + 5;
  return question;
}

}  // namespace

DnsResponder::DnsResponder(std::string name, std::string ipv4,
                           std::chrono::milliseconds lifetime)
    : name_(std::move(name)), ipv4_(std::move(ipv4)) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    setup_error_ = std::string("socket: ") + std::strerror(errno);
    return;
  }
  // Port 53 is fixed by resolv.conf, so the address varies: another test
  // run on the machine may hold one of them.
  for (int last = 1; last <= 32 && address_.empty(); ++last) {
    const std::string candidate = "127.53.0." + std::to_string(last);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    inet_pton(AF_INET, candidate.c_str(), &address.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      address_ = candidate;
    }
  }
  if (address_.empty()) {
    setup_error_ = std::string("bind to port 53: ") + std::strerror(errno);
    return;
  }
  const auto end = std::chrono::steady_clock::now() + lifetime;
  thread_ = std::thread([this, end] { Serve(end); });
}

DnsResponder::~DnsResponder() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

std::vector<std::string> DnsResponder::queries() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return queries_;
}

void DnsResponder::Serve(std::chrono::steady_clock::time_point end) {
  in_addr answer_address{};
  inet_pton(AF_INET, ipv4_.c_str(), &answer_address);
  while (!stop_ && std::chrono::steady_clock::now() < end) {
    pollfd waiting{fd_, POLLIN, 0};
    if (poll(&waiting, 1, 50) <= 0) continue;
    unsigned char packet[512];
    sockaddr_in peer{};
    socklen_t peer_size = sizeof peer;
    const ssize_t received =
        recvfrom(fd_, packet, sizeof packet, 0,
                 reinterpret_cast<sockaddr*>(&peer), &peer_size);
    if (received < static_cast<ssize_t>(kHeaderSize)) continue;
    const std::optional<Question> question =
        ReadQuestion(packet, static_cast<std::size_t>(received));
    if (!question) continue;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queries_.push_back(question->name);
    }
    const bool known = text::EqualIgnoringAsciiCase(question->name, name_);
    const bool answered = known && question->type == kTypeA;
    // The query's id and question, then: a response, recursion desired and
    // available, NOERROR or NXDOMAIN, one question, one answer or none.
    std::string reply(reinterpret_cast<const char*>(packet), question->end);
    reply[2] = static_cast<char>(0x81);
    reply[3] = static_cast<char>(known ? 0x80 : 0x83);
    const char counts[] = {0, 1, 0, static_cast<char>(answered ? 1 : 0),
                           0, 0, 0, 0};
    reply.replace(4, sizeof counts, counts, sizeof counts);
    if (answered) {
      // The question's name by pointer, A, IN, 60 seconds, 4 bytes.
      const char record[] = {'\xc0', '\x0c', 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
      reply.append(record, sizeof record);
      reply.append(reinterpret_cast<const char*>(&answer_address), 4);
    }
    sendto(fd_, reply.data(), reply.size(), 0,
           reinterpret_cast<sockaddr*>(&peer), peer_size);
  }
}

}  // namespace grouppost::test_support
