/*
 * Builds the steps that tests put in a script and picks the one for each request. Reply composes a
 * well-formed head, and Redirect goes through it, while RawAnswer, Stall and Reset take a head
 * unchecked. Hold, Trickled and Delayed each change one field of a finished step, so they can be
 * nested.
 */
#include "support/script.h"

#include <utility>

namespace grouppost::test_support {
namespace {

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

Step Reply(int status, const std::vector<std::string>& fields,
           std::string body) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                     ReasonPhrase(status) + "\r\n";
  for (const std::string& field : fields) head += field + "\r\n";
  // The size is taken before body is moved into the step; "abc" gives "Content-Length: 3". The
  // second CRLF is the blank line that ends the head.
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return Step{StepKind::kAnswer, std::move(head), std::move(body), {}};
}

Step Redirect(int status, const std::string& location) {
  return Reply(status, {"Location: " + location});
}

Step RawAnswer(std::string head, std::string body) {
  return Step{StepKind::kAnswer, std::move(head), std::move(body), {}};
}

Step Stall(std::string head) {
  if (head.empty()) head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  return Step{StepKind::kStall, std::move(head), "", {}};
}

Step Hold(Step answer) {
  // Replaces the kind the step came with; its head, body, delay and pace stay.
  answer.kind = StepKind::kHold;
  return answer;
}

Step Close() { return Step{StepKind::kClose, "", "", {}}; }

Step Reset(std::string head) {
  return Step{StepKind::kReset, std::move(head), "", {}};
}

Step Trickled(std::chrono::milliseconds pace, Step step) {
  step.pace = pace;
  return step;
}

Step Delayed(std::chrono::milliseconds delay, Step step) {
  step.delay = delay;
  return step;
}

const Step& StepFor(const Script& script, std::size_t index) {
  // Static because a reference to it is returned and must outlive the call.
  static const Step kOutOfScript = Reply(500);
  if (index < script.steps.size()) return script.steps[index];
  // With one step and repeat_last, index 5 gets that step again. An empty script has no last step,
  // so it falls through to the 500.
  if (script.repeat_last && !script.steps.empty()) return script.steps.back();
  return kOutOfScript;
}

}  // namespace grouppost::test_support
