#include "delivery/deliver.h"

#include "delivery/http/client.h"
#include "delivery/url/parse.h"
#include "text/json.h"

namespace grouppost::delivery {

std::string BuildMessageBody(std::string_view group_id, std::string_view text) {
  return "{\"group_id\":\"" + text::EncodeJsonString(group_id) +
         "\",\"text\":\"" + text::EncodeJsonString(text) +
         "\",\"type\":\"text\"}";
}

http::ClientSettings SettingsFromEnvironment() {
  return http::ClientSettingsFromEnvironment();
}

DeliveryEnding DeliverMessage(const options::Options& store,
                              const http::ClientSettings& settings,
                              std::ostream& out, std::ostream& err) {
  if (store.Text.empty()) {
    out << "One of parameters is empty!\n";
    return DeliveryEnding::kEmptyText;
  }
  Result<url::Url> endpoint = url::ParseUrl(store.ApiEndpoint);
  if (!endpoint.ok()) {
    err << endpoint.failure().message << '\n';
    return DeliveryEnding::kInvalidEndpoint;
  }
  const http::PostRequest request{endpoint.value(), store.Token,
                                  BuildMessageBody(store.GroupId, store.Text)};
  const Result<http::FinalStatus> response =
      http::RunExchange(request, settings);
  if (!response.ok()) {
    out << "Error while doing request: " << response.failure().message << '\n';
    return DeliveryEnding::kExchangeFailed;
  }
  if (response.value().status != 200) {
    out << "Response status != 200 (" << response.value().status << ")\n";
    return DeliveryEnding::kUnexpectedStatus;
  }
  return DeliveryEnding::kDelivered;
}

}  // namespace grouppost::delivery
