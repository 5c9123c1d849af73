/*
 * Turns the parsed options into one JSON POST and reduces the result to a DeliveryEnding and at
 * most one line of output. ArmDeadline goes first, so that its timer covers the waits inside
 * DeliverMessage. Every path through DeliverMessage leaves by Report, which settles with that
 * timer who writes the outcome.
 */
#include "delivery/deliver.h"

#include "deadline/backstop.h"
#include "delivery/http/client.h"
#include "delivery/url/parse.h"
#include "text/json.h"

namespace grouppost::delivery {
namespace {

constexpr const char* kExchangeFailed = "Error while doing request: ";

// Claims the outcome from the backstop, then writes line, if there is one,
// and flushes it before anything else can wait.
DeliveryEnding Report(DeliveryEnding ending, const std::string& line,
                      std::ostream& stream) {
  // The claim must come before the write: when the backstop already holds the outcome this call
  // never returns, so two outcome lines cannot both appear.
  deadline::ClaimOutcome(ending == DeliveryEnding::kDelivered);
  if (!line.empty()) stream << line << '\n';
  stream.flush();
  return ending;
}

}  // namespace

std::string BuildMessageBody(std::string_view group_id, std::string_view text) {
  return "{\"group_id\":\"" + text::EncodeJsonString(group_id) +
         "\",\"text\":\"" + text::EncodeJsonString(text) +
         "\",\"type\":\"text\"}";
}

http::ClientSettings SettingsFromEnvironment() {
  return http::ClientSettingsFromEnvironment();
}

void ArmDeadline(const options::Options& store,
                 const http::ClientSettings& settings) {
  // An endpoint that is no URL ends the run before anything could wait.
  const Result<url::Url> endpoint = url::ParseUrl(store.ApiEndpoint);
  if (!endpoint.ok()) return;
  // Built now because a signal handler may not allocate. The newline is part of the text, since
  // the handler writes the bytes as they are, while Report adds its own.
  deadline::ArmBackstop(
      kExchangeFailed +
          http::ExchangeFailureText(endpoint.value(), http::kTimeLimitCause) +
          "\n",
      settings.deadline);
}

DeliveryEnding DeliverMessage(const options::Options& store,
                              const http::ClientSettings& settings,
                              std::ostream& out, std::ostream& err) {
  if (store.Text.empty()) {
    return Report(DeliveryEnding::kEmptyText, "One of parameters is empty!",
                  out);
  }
  Result<url::Url> endpoint = url::ParseUrl(store.ApiEndpoint);
  if (!endpoint.ok()) {
    return Report(DeliveryEnding::kInvalidEndpoint, endpoint.failure().message,
                  err);
  }
  const http::PostRequest request{endpoint.value(), store.Token,
                                  BuildMessageBody(store.GroupId, store.Text)};
  // Cleaned up when this returns, after the outcome line.
  http::Client client(settings);
  const Result<http::FinalStatus> response = client.Post(request);
  if (!response.ok()) {
    return Report(DeliveryEnding::kExchangeFailed,
                  kExchangeFailed + response.failure().message, out);
  }
  // Redirects the policy follows are behind us here, and other 2xx codes fail too: 204 gives
  // "Response status != 200 (204)".
  if (response.value().status != 200) {
    return Report(DeliveryEnding::kUnexpectedStatus,
                  "Response status != 200 (" +
                      std::to_string(response.value().status) + ")",
                  out);
  }
  return Report(DeliveryEnding::kDelivered, "", out);
}

}  // namespace grouppost::delivery
