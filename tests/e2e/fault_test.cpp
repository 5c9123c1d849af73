// Faults of the server and the wire, one row each: what the run ends with,
// and the one line it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "delivery/deliver.h"
#include "delivery/http/settings.h"
#include "grouppost_run.h"
#include "options/options.h"
#include "support/child_process.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::RunProgram;
using namespace std::chrono_literals;

// The largest single argument Linux passes: MAX_ARG_STRLEN (131072) bytes,
// its terminating NUL included.
constexpr std::size_t kLargestArgument = 128 * 1024 - 1;

// Overshoots and then cuts: the pattern has 38 characters, so 3450 copies make 131100 bytes and
// resize drops the last 29 to leave 131071. The pattern holds no quote, backslash or control
// character, which lets the test build the expected JSON body by plain concatenation.
std::string LargestText() {
  const std::string pattern = "0123456789 abcdefghijklmnopqrstuvwxyz.";
  std::string text;
  while (text.size() < kLargestArgument) text += pattern;
  text.resize(kLargestArgument);
  return text;
}

// The common result of both ways to run a case, so the checks that follow need not know which one
// ran. The -1 matches no expected status, and elapsed carries a measured time only for runs made
// in this process.
struct Outcome {
  int exit_status = -1;
  std::string out;
  std::chrono::steady_clock::duration elapsed{};
};

// The exit status the program gives each ending of the delivery routine:
// the exit-status table, as scripts read it.
int ExitStatusOf(grouppost::delivery::DeliveryEnding ending) {
  using grouppost::delivery::DeliveryEnding;
  // There is no default label, so a compiler that warns about unhandled enumerators can point at a
  // newly added ending. Until it is given a case, such an ending falls through to -1, which no row
  // expects.
  switch (ending) {
    case DeliveryEnding::kDelivered:
      return 0;
    // These three share status 1, so the status alone does not tell them apart.
    case DeliveryEnding::kEmptyText:
    case DeliveryEnding::kExchangeFailed:
    case DeliveryEnding::kUnexpectedStatus:
      return 1;
    case DeliveryEnding::kInvalidEndpoint:
      return 2;
  }
  return -1;
}

// The delivery routine run in this process with a short limit of its own in
// place of the program's 30 seconds; it writes the outcome line itself.
Outcome RunWithDeadline(const std::string& endpoint,
                        std::chrono::milliseconds deadline) {
  using namespace grouppost::delivery;
  // Text, token and group are the same as in the child runs of the other rows. They are fixed
  // here, so a row that sets a deadline cannot also set its own text.
  const grouppost::options::Options store{
      .Text = "hi", .ApiEndpoint = endpoint, .Token = "tok", .GroupId = "42"};
  http::ClientSettings settings = http::ClientSettingsFromEnvironment();
  std::ostringstream out;
  std::ostringstream err;
  const auto start = std::chrono::steady_clock::now();
  // The deadline is a point in time, not a duration. Counting it from the same start as elapsed
  // keeps the preparation above out of both and makes the two comparable.
  settings.deadline = start + deadline;
  const DeliveryEnding ending = DeliverMessage(store, settings, out, err);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Outcome has no field for standard error, so it has to be checked before returning.
  EXPECT_EQ(err.str(), "");
  return {ExitStatusOf(ending), out.str(), elapsed};
}

TEST(Faults, EachEndsTheRunWithItsStatusAndOneLine) {
  // The value alone is 1048576 bytes. It is sent behind a 200 status, so its row shows that an
  // oversized field fails the exchange even when the status is the wanted one.
  const std::string mebibyte_field = "X-Big: " + std::string(1 << 20, 'a');
  const std::string largest_text = LargestText();
  struct Case {
    std::string name;
    Script script;
    Transport transport = Transport::kPlain;
    std::string text = "hi";
    // When set, the delivery routine runs in this process with this limit
    // instead of the program's own 30 seconds.
    std::optional<std::chrono::milliseconds> deadline = std::nullopt;
    int exit_status = 0;
    // The line exactly, or its fixed start when the rest varies; ENDPOINT
    // and AUTHORITY stand for the server's.
    std::string out;
    // When false, out must be a true prefix of the line: it leaves out the varying end and the
    // newline.
    bool exact = true;
  };
  // Initialisers have to follow the order of the fields in Case. The three resets come at ever
  // later points and give the same line, so even a complete 200 status line is not enough without
  // the rest of the head. The trickled rows rest on byte counts: the slow header alone has 108
  // bytes, at 50 ms each about 5.4 s against a limit of 1 s, while the quick head has 19 bytes, at
  // 10 ms each about 0.2 s against 3 s.
  const Case cases[] = {
      {.name = "reset before the status line",
       .script = {{Reset()}},
       .exit_status = 1,
       .out = "Error while doing request: Post \"ENDPOINT\": Recv failure: "
              "Connection reset by peer\n"},
      {.name = "reset in the middle of the status line",
       .script = {{Reset("HTTP/1.1 20")}},
       .exit_status = 1,
       .out = "Error while doing request: Post \"ENDPOINT\": Recv failure: "
              "Connection reset by peer\n"},
      {.name = "reset right after the status line",
       .script = {{Reset("HTTP/1.1 200 OK\r\n")}},
       .exit_status = 1,
       .out = "Error while doing request: Post \"ENDPOINT\": Recv failure: "
              "Connection reset by peer\n"},
      {.name = "garbage status line",
       .script = {{RawAnswer("SMTP ready, not HTTP\r\n\r\n")}},
       .exit_status = 1,
       .out = "Error while doing request: Post \"ENDPOINT\": Received HTTP/0.9 "
              "when not allowed\n"},
      {.name = "status line without a reason",
       .script = {{RawAnswer("HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n")}},
       .exit_status = 0,
       .out = ""},
      {.name = "100 Continue and 103 Early Hints before the final response",
       .script = {{RawAnswer(
           "HTTP/1.1 100 Continue\r\n\r\n"
           "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n"
           "\r\n"
           "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")}},
       .exit_status = 0,
       .out = ""},
      {.name = "interim responses before a final 500",
       .script = {{RawAnswer("HTTP/1.1 100 Continue\r\n\r\n"
                             "HTTP/1.1 103 Early Hints\r\n\r\n"
                             "HTTP/1.1 500 Internal Server Error\r\n"
                             "Content-Length: 0\r\n\r\n")}},
       .exit_status = 1,
       .out = "Response status != 200 (500)\n"},
      {.name = "a header line of 1 MiB",
       .script = {{Reply(200, {mebibyte_field})}},
       .exit_status = 1,
       .out = "Error while doing request: Post \"ENDPOINT\": A value or data "
              "field grew larger than allowed\n"},
      {.name = "head trickled a byte at a time past the limit",
       .script = {{Trickled(50ms,
                            Reply(200, {"X-Slow: " + std::string(100, 's')}))}},
       .deadline = 1000ms,
       .exit_status = 1,
       .out = "Error while doing request: Post \"ENDPOINT\": Operation timed "
              "out after ",
       .exact = false},
      {.name = "head trickled a byte at a time within the limit",
       .script = {{Trickled(10ms, RawAnswer("HTTP/1.1 200 OK\r\n\r\n"))}},
       .deadline = 3000ms,
       .exit_status = 0,
       .out = ""},
      {.name = "redirect loop to itself",
       .script = {{Redirect(302, "ENDPOINT")}, true},
       .exit_status = 1,
       .out = "Error while doing request: Post \"ENDPOINT\": stopped after 10 "
              "redirects\n"},
      {.name = "Location that does not parse",
       .script = {{Redirect(302, "http://[::1")}},
       .exit_status = 1,
       .out = "Error while doing request: Post \"ENDPOINT\": failed to parse "
              "Location header \"http://[::1\": missing \"]\" after IPv6 "
              "address\n"},
      {.name = "redirect to ftp",
       .script = {{Redirect(302, "ftp://127.0.0.1/file")}},
       .exit_status = 1,
       .out = "Error while doing request: Post \"ftp://127.0.0.1/file\": "
              "unsupported protocol scheme \"ftp\"\n"},
      {.name = "TLS server that closes during the handshake",
       .script = {{Reply(200)}},
       .transport = Transport::kHangUpInHandshake,
       .exit_status = 1,
       .out = "Error while doing request: Post \"ENDPOINT\": TLS connect "
              "error: error:0A000126:SSL routines::unexpected eof while "
              "reading\n"},
      {.name = "text of the largest single argument",
       .script = {{Reply(200)}},
       .text = largest_text,
       .exit_status = 0,
       .out = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row keeps the recorded requests of one row out of the next.
    TestServer server(
        grouppost::e2e::TlsServerConfig({{"127.0.0.1", 0, c.transport}}));
    ASSERT_EQ(server.setup_error(), "");
    const std::string endpoint = server.Origin() + "/m";
    // The server's address is known only once it has been constructed, so the table holds
    // placeholders and this fills them in, both in the script and in the expected line.
    const auto with_endpoint = [&](std::string text) {
      for (const auto& [name, value] :
           {std::pair{std::string("ENDPOINT"), endpoint},
            std::pair{std::string("AUTHORITY"), server.Authority()}}) {
        // The search goes on behind the inserted value, so replaced text is not scanned again and
        // the loop ends even if a value contained the placeholder.
        for (std::size_t at = text.find(name); at != std::string::npos;
             at = text.find(name, at + value.size())) {
          text.replace(at, name.size(), value);
        }
      }
      return text;
    };
    Script script = c.script;
    // Works on a copy, as the table is const, and comes before Serve so that the redirect loop's
    // Location already names this server.
    for (Step& step : script.steps) step.head = with_endpoint(step.head);
    server.Serve(script);

    Outcome outcome;
    // A deadline selects the run in this process; without one the real program is started, and its
    // time is not checked here.
    if (c.deadline) {
      outcome = RunWithDeadline(endpoint, *c.deadline);
      // The limit holds, however the bytes come.
      EXPECT_LT(outcome.elapsed, *c.deadline + 1000ms);
    } else {
      const ChildResult run =
          RunProgram(MessageArgs(endpoint, "tok", "42", c.text));
      EXPECT_EQ(run.err, "");
      outcome = {run.exit_status, run.out, {}};
    }

    EXPECT_EQ(outcome.exit_status, c.exit_status);
    const std::string out = with_endpoint(c.out);
    if (c.exact) {
      EXPECT_EQ(outcome.out, out);
    } else {
      // For the timeout row the fixed start ends in `timed out after `. The three checks together
      // leave the rest of that line free but demand that there is some, and that no second line
      // follows.
      EXPECT_EQ(outcome.out.substr(0, out.size()), out) << outcome.out;
      EXPECT_GT(outcome.out.size(), out.size()) << outcome.out;
      EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1)
          << outcome.out;
    }
    // Holds only for the row with the largest text, the one row that replaces the default.
    if (c.text != "hi") {
      // Whole and byte-exact: the text needs no JSON escape.
      const std::vector<RecordedRequest> requests = server.requests();
      // Stops the test on a mismatch, since the next check reads the first request.
      ASSERT_EQ(requests.size(), 1u);
      // The body is compared as text, so the order of the keys counts, and the group id must be a
      // JSON string: `"42"`, not 42.
      EXPECT_EQ(requests[0].body(), R"({"group_id":"42","text":")" + c.text +
                                        R"(","type":"text"})");
    }
  }
}

}  // namespace
