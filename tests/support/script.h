#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace grouppost::test_support {

enum class StepKind {
  kAnswer,  // send head and body, then read the connection's next request
  kStall,   // send head only, then keep the connection open until the stop
  kHold,    // answer nothing until Release() (then as kAnswer) or the stop
  kClose,   // close the connection without a byte
  kReset,   // send head, then reset the connection (RST, not FIN)
};

// How the server meets one request.
struct Step {
  StepKind kind = StepKind::kAnswer;
  std::string head;  // status line and header fields, blank line included
  std::string body;
  std::chrono::milliseconds delay{0};  // before anything is sent
  // When set, the head goes one byte at a time, this long apart.
  std::chrono::milliseconds pace{0};
};

// The server's answers, one step per incoming request in arrival order over
// all listeners. Past the end, the last step repeats when repeat_last is
// set; otherwise each further request gets a 500.
struct Script {
  std::vector<Step> steps;
  bool repeat_last = false;
};

// "HTTP/1.1 <status> <reason>", the given fields ("Name: value", each
// without CRLF), a Content-Length for body, and body.
Step Reply(int status, const std::vector<std::string>& fields = {},
           std::string body = "");

// A redirect answer with "Location: <location>" and an empty body.
Step Redirect(int status, const std::string& location);

// head and body sent exactly as given.
Step RawAnswer(std::string head, std::string body = "");

// Sends head ("HTTP/1.1 200 OK" and "Content-Length: 100" when empty) and
// then nothing more.
Step Stall(std::string head = "");

// Holds the request until Release(), then answers with answer.
Step Hold(Step answer = Reply(200));

Step Close();

// Sends head exactly as given (it may end anywhere), then resets the
// connection.
Step Reset(std::string head = "");

// step, its head sent one byte every pace.
Step Trickled(std::chrono::milliseconds pace, Step step);

// step, sent after delay.
Step Delayed(std::chrono::milliseconds delay, Step step);

// The step for the request with this index (0 for the first).
const Step& StepFor(const Script& script, std::size_t index);

}  // namespace grouppost::test_support
