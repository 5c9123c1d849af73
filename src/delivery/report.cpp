/*
 * Delivers one message and maps each way it can end to a DeliveryEnding. Empty text, the endpoint
 * URL and libcurl's start-up are checked in that order, and the request is built once all three
 * pass. An invalid endpoint is reported on err, the other failures on out, and success prints
 * nothing.
 */
#include "delivery/report.h"

#include "delivery/curl_handles.h"
#include "delivery/json.h"
#include "delivery/url.h"

namespace grouppost::delivery {

DeliveryEnding DeliverMessage(const options::Options& store,
                              const ClientSettings& settings, std::ostream& out,
                              std::ostream& err) {
  if (store.Text.empty()) {
    out << "One of parameters is empty!\n";
    return DeliveryEnding::kEmptyText;
  }
  Result<Url> endpoint = ParseUrl(store.ApiEndpoint);
  if (!endpoint.ok()) {
    err << endpoint.failure().message << '\n';
    return DeliveryEnding::kInvalidEndpoint;
  }
  // Lives until the function returns, so it outlasts the PostMessage call below.
  const CurlGlobal curl;
  if (!curl.ok()) {
    out << "Error while doing request: could not start the HTTP client: "
        << curl_easy_strerror(curl.code()) << '\n';
    return DeliveryEnding::kExchangeFailed;
  }
  const PostRequest request{endpoint.value(), store.Token,
                            BuildMessageBody(store.GroupId, store.Text)};
  const Result<FinalStatus> response = PostMessage(request, settings);
  if (!response.ok()) {
    out << "Error while doing request: " << response.failure().message << '\n';
    return DeliveryEnding::kExchangeFailed;
  }
  // Any other success code, such as 201 or 204, also ends as kUnexpectedStatus.
  if (response.value().status != 200) {
    out << "Response status != 200 (" << response.value().status << ")\n";
    return DeliveryEnding::kUnexpectedStatus;
  }
  return DeliveryEnding::kDelivered;
}

}  // namespace grouppost::delivery
