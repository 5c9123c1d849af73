// A one-shot receiver for demonstrations: listens on 127.0.0.1, writes its
// port to PORT_FILE, answers the first request with 200, prints what it
// received (the Authorization value masked) and exits.
//
// Usage: grouppost_receiver PORT_FILE [SECONDS]
// Exit status 0 after one request, 1 when none came within SECONDS (20 by
// default) or the server could not start, 2 on a usage error.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "support/http_head.h"
#include "support/test_server.h"
#include "text/ascii.h"

namespace {

using grouppost::test_support::RecordedRequest;
using grouppost::text::EqualIgnoringAsciiCase;

// Keeps the scheme word of a credential ("bearer=" or "Bearer ") and hides
// the rest, so a demonstration never shows a token.
std::string MaskCredential(std::string_view value) {
  const std::size_t cut = value.find_first_of("= ");
  if (cut == std::string_view::npos) return "***";
  return std::string(value.substr(0, cut + 1)) + "***";
}

void Show(const RecordedRequest& request, std::ostream& out) {
  out << "method: " << request.method() << "\n";
  out << "path: " << request.target() << "\n";
  out << "headers:\n";
  std::string_view head = request.head();
  head.remove_prefix(head.find("\r\n") + 2);
  while (head.size() > 2) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end + 2);
    const std::size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    if (colon != std::string_view::npos &&
        EqualIgnoringAsciiCase(name, "Authorization")) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      out << "  " << name << ": " << MaskCredential(value) << "\n";
    } else {
      out << "  " << line << "\n";
    }
  }
  out << "body: " << request.body() << "\n";
}

bool WritePortFile(const std::string& path, int port) {
  // Written aside and renamed, so a reader never sees half a number.
  const std::string aside = path + ".part";
  {
    std::ofstream file(aside, std::ios::trunc);
    file << port << "\n";
    if (!file.flush()) return false;
  }
  return std::rename(aside.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace grouppost::test_support;
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: grouppost_receiver PORT_FILE [SECONDS]\n";
    return 2;
  }
  int seconds = 20;
  if (argc == 3) {
    const std::string_view text = argv[2];
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() ||
        seconds <= 0 || seconds > 600) {
      std::cerr << "grouppost_receiver: SECONDS must be 1 to 600\n";
      return 2;
    }
  }

  const std::chrono::seconds wait(seconds);
  ServerConfig config;
  config.lifetime = wait + std::chrono::seconds(5);
  TestServer server(config);
  if (!server.setup_error().empty()) {
    std::cerr << "grouppost_receiver: " << server.setup_error() << "\n";
    return 1;
  }
  server.Serve(Script{{Reply(200)}, false});
  if (!WritePortFile(argv[1], server.port())) {
    std::cerr << "grouppost_receiver: cannot write " << argv[1] << "\n";
    return 1;
  }
  if (!server.WaitForRequests(1, wait)) {
    std::cerr << "grouppost_receiver: no request within " << seconds << " s\n";
    return 1;
  }
  Show(server.requests().front(), std::cout);
  // The answer is on its way; let it leave before the server closes.
  (void)server.WaitForAnswers(1, std::chrono::seconds(5));
  return 0;
}
