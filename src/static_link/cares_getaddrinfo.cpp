// Linked into the static binary only, with the linker's --wrap for
// getaddrinfo and freeaddrinfo: every host lookup of the archives lands here
// and is answered by c-ares.
//
// Debian's libcurl resolves names with getaddrinfo, in a thread of its own
// (its threaded resolver). In a static glibc getaddrinfo goes through the
// name-service switch, which loads the NSS modules that the machine's
// nsswitch.conf names: shared objects built against that machine's glibc,
// not the one linked in, a known way to crash. c-ares reads /etc/hosts and
// /etc/resolv.conf itself and asks the name servers over plain sockets, so
// the lookup needs nothing of the machine but those two files.
//
// The lookup order is fixed: /etc/hosts, then the name servers, whatever
// nsswitch.conf says. c-ares would take it from there otherwise, reading
// only each word's first letter: systemd's "hosts: resolve [!UNAVAIL=return]
// mymachines ... files" reads as "DNS, then the hosts file", and a DNS
// failure (no server reachable) would end the lookup before /etc/hosts is
// read.
//
// Each call runs one lookup on a channel of its own, driven by poll until
// c-ares calls back: the calling thread (libcurl's resolver thread) waits,
// as it would in glibc's getaddrinfo, and no thread is shared. The lookup
// ends by the run's deadline whatever resolv.conf's timeouts and attempts
// say, so that the thread does not outlive the run's limit. The list handed
// back is this file's own, so freeaddrinfo is answered here too. Being
// --wrap targets, these names are fixed by the linker.
#include <ares.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "deadline/backstop.h"

extern "C" {
int __wrap_getaddrinfo(const char* node, const char* service,
                       const addrinfo* hints, addrinfo** result);
void __wrap_freeaddrinfo(addrinfo* list);
}

namespace {

namespace deadline = grouppost::deadline;

// /etc/hosts ("f"ile), then DNS ("b"ind).
char kLookupOrder[] = "fb";

// The sockets c-ares wants watched, as its socket-state callback reports
// them, and the lookup's answer once it has called back.
struct Lookup {
  std::vector<pollfd> watched;
  bool done = false;
  int status = ARES_EBADQUERY;
  ares_addrinfo* answer = nullptr;
};

void OnSocketState(void* data, ares_socket_t socket, int readable,
                   int writable) {
  auto* lookup = static_cast<Lookup*>(data);
  std::vector<pollfd>& watched = lookup->watched;
  for (auto it = watched.begin(); it != watched.end(); ++it) {
    if (it->fd == socket) {
      watched.erase(it);
      break;
    }
  }
  if (readable == 0 && writable == 0) return;
  const short events = static_cast<short>((readable != 0 ? POLLIN : 0) |
                                          (writable != 0 ? POLLOUT : 0));
  watched.push_back(pollfd{socket, events, 0});
}

void OnAnswer(void* data, int status, int /*timeouts*/, ares_addrinfo* answer) {
  auto* lookup = static_cast<Lookup*>(data);
  lookup->done = true;
  lookup->status = status;
  lookup->answer = answer;
}

// getaddrinfo's flags as c-ares names them; those it has no word for
// (AI_IDN: the name reaches here in its ASCII form already) are dropped.
int AresFlags(int flags) {
  int ares = 0;
  if ((flags & AI_CANONNAME) != 0) ares |= ARES_AI_CANONNAME;
  if ((flags & AI_NUMERICHOST) != 0) ares |= ARES_AI_NUMERICHOST;
  if ((flags & AI_PASSIVE) != 0) ares |= ARES_AI_PASSIVE;
  if ((flags & AI_NUMERICSERV) != 0) ares |= ARES_AI_NUMERICSERV;
  if ((flags & AI_V4MAPPED) != 0) ares |= ARES_AI_V4MAPPED;
  if ((flags & AI_ALL) != 0) ares |= ARES_AI_ALL;
  if ((flags & AI_ADDRCONFIG) != 0) ares |= ARES_AI_ADDRCONFIG;
  return ares;
}

// The EAI_ code glibc's getaddrinfo would give for c-ares's status.
int EaiCode(int status) {
  switch (status) {
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
    case ARES_ENONAME:
      return EAI_NONAME;
    case ARES_ENOMEM:
      return EAI_MEMORY;
    case ARES_ESERVICE:
      return EAI_SERVICE;
    case ARES_EBADFAMILY:
      return EAI_FAMILY;
    case ARES_ETIMEOUT:
    case ARES_ECANCELLED:  // the run's deadline
    case ARES_ECONNREFUSED:
    case ARES_ESERVFAIL:
    case ARES_EREFUSED:
      return EAI_AGAIN;
    default:
      return EAI_FAIL;
  }
}

// When the lookup gives up: after the run's deadline, so that libcurl's
// own timeout, at the deadline, is the one reported, and before the
// backstop fires; nullopt when no deadline was set.
std::optional<deadline::Clock::time_point> LookupEnd() {
  const std::optional<deadline::Clock::time_point> run =
      deadline::RunDeadline();
  if (!run) return std::nullopt;
  return *run + deadline::kBackstopGrace / 2;
}

// Runs the lookup to its end: poll on what c-ares watches, for no longer
// than its next timeout or the time left, and let it read, write or time
// out; once the time is up, the lookup is cancelled.
void Drive(ares_channel channel, Lookup* lookup) {
  const std::optional<deadline::Clock::time_point> end = LookupEnd();
  while (!lookup->done) {
    timeval left{};
    if (end) {
      const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                              *end - deadline::Clock::now())
                              .count();
      if (micros <= 0) {
        ares_cancel(channel);  // calls back with ARES_ECANCELLED
        return;
      }
      left = timeval{static_cast<time_t>(micros / 1000000),
                     static_cast<suseconds_t>(micros % 1000000)};
    }
    timeval wait{};
    const timeval* next = ares_timeout(channel, end ? &left : nullptr, &wait);
    const int timeout_ms = next == nullptr
                               ? -1
                               : static_cast<int>(next->tv_sec * 1000 +
                                                  (next->tv_usec + 999) / 1000);
    std::vector<pollfd> ready = lookup->watched;
    const int count =
        poll(ready.data(), static_cast<nfds_t>(ready.size()), timeout_ms);
    if (count < 0 && errno != EINTR) {
      ares_cancel(channel);  // calls back with ARES_ECANCELLED
      continue;
    }
    if (count <= 0) {
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      continue;
    }
    for (const pollfd& socket : ready) {
      if (socket.revents == 0) continue;
      const bool readable =
          (socket.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      const bool writable = (socket.revents & (POLLOUT | POLLERR)) != 0;
      ares_process_fd(channel, readable ? socket.fd : ARES_SOCKET_BAD,
                      writable ? socket.fd : ARES_SOCKET_BAD);
    }
  }
}

bool IsPortNumber(const char* service) {
  const std::size_t length = std::strlen(service);
  return length > 0 && std::all_of(service, service + length,
                                   [](char c) { return c >= '0' && c <= '9'; });
}

// One node of the list handed back, its address in the same allocation.
struct Node {
  addrinfo info;
  sockaddr_storage address;
};

// The answer as glibc's list, in c-ares's order (RFC 6724's); nullptr when
// the answer holds no address, or when memory runs out, which sets
// *out_of_memory.
addrinfo* ToList(const ares_addrinfo& answer, const addrinfo* hints,
                 bool* out_of_memory) {
  addrinfo* head = nullptr;
  addrinfo** tail = &head;
  for (const ares_addrinfo_node* from = answer.nodes; from != nullptr;
       from = from->ai_next) {
    if (from->ai_addr == nullptr ||
        from->ai_addrlen > sizeof(sockaddr_storage)) {
      continue;
    }
    auto* node = static_cast<Node*>(std::calloc(1, sizeof(Node)));
    if (node == nullptr) {
      __wrap_freeaddrinfo(head);
      *out_of_memory = true;
      return nullptr;
    }
    std::memcpy(&node->address, from->ai_addr, from->ai_addrlen);
    node->info.ai_flags = from->ai_flags;
    node->info.ai_family = from->ai_family;
    node->info.ai_socktype = from->ai_socktype != 0 || hints == nullptr
                                 ? from->ai_socktype
                                 : hints->ai_socktype;
    node->info.ai_protocol = from->ai_protocol != 0 || hints == nullptr
                                 ? from->ai_protocol
                                 : hints->ai_protocol;
    node->info.ai_addrlen = static_cast<socklen_t>(from->ai_addrlen);
    node->info.ai_addr = reinterpret_cast<sockaddr*>(&node->address);
    if (head == nullptr && answer.name != nullptr && hints != nullptr &&
        (hints->ai_flags & AI_CANONNAME) != 0) {
      node->info.ai_canonname = strdup(answer.name);
    }
    *tail = &node->info;
    tail = &node->info.ai_next;
  }
  return head;
}

}  // namespace

int __wrap_getaddrinfo(const char* node, const char* service,
                       const addrinfo* hints, addrinfo** result) {
  *result = nullptr;
  if (node == nullptr && service == nullptr) return EAI_NONAME;
  // A service is a port in digits, as libcurl gives it; c-ares would look a
  // name up in the services database, which the static link has none of
  // (no_name_service.cpp).
  if (service != nullptr && !IsPortNumber(service)) return EAI_SERVICE;
  static const int library = ares_library_init(ARES_LIB_INIT_ALL);
  if (library != ARES_SUCCESS) return EAI_MEMORY;

  Lookup lookup;
  ares_options options{};
  options.lookups = kLookupOrder;
  options.sock_state_cb = OnSocketState;
  options.sock_state_cb_data = &lookup;
  ares_channel channel = nullptr;
  const int init = ares_init_options(&channel, &options,
                                     ARES_OPT_LOOKUPS | ARES_OPT_SOCK_STATE_CB);
  if (init != ARES_SUCCESS) return EaiCode(init);

  ares_addrinfo_hints ares_hints{};
  if (service != nullptr) ares_hints.ai_flags |= ARES_AI_NUMERICSERV;
  if (hints != nullptr) {
    ares_hints.ai_flags |= AresFlags(hints->ai_flags);
    ares_hints.ai_family = hints->ai_family;
    ares_hints.ai_socktype = hints->ai_socktype;
    ares_hints.ai_protocol = hints->ai_protocol;
  } else {
    ares_hints.ai_family = AF_UNSPEC;
  }
  ares_getaddrinfo(channel, node, service, &ares_hints, OnAnswer, &lookup);
  Drive(channel, &lookup);
  ares_destroy(channel);

  if (lookup.status != ARES_SUCCESS || lookup.answer == nullptr) {
    if (lookup.answer != nullptr) ares_freeaddrinfo(lookup.answer);
    return EaiCode(lookup.status);
  }
  bool out_of_memory = false;
  *result = ToList(*lookup.answer, hints, &out_of_memory);
  ares_freeaddrinfo(lookup.answer);
  if (out_of_memory) return EAI_MEMORY;
  return *result == nullptr ? EAI_NONAME : 0;
}

void __wrap_freeaddrinfo(addrinfo* list) {
  while (list != nullptr) {
    addrinfo* next = list->ai_next;
    std::free(list->ai_canonname);
    // info is Node's first member: the node's own allocation.
    std::free(list);
    list = next;
  }
}
