#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "delivery/http/settings.h"
#include "options/options.h"

namespace grouppost::delivery {

// How a delivery ended; the start-up driver maps each to an exit status.
enum class DeliveryEnding {
  kDelivered,         // the final response had status 200
  kEmptyText,         // nothing was sent
  kInvalidEndpoint,   // the endpoint is not a URL; nothing was sent
  kExchangeFailed,    // the request could not be completed
  kUnexpectedStatus,  // the final response had another status
};

// The request body: {"group_id":"...","text":"...","type":"text"}, the keys
// in this order, every value a JSON string.
std::string BuildMessageBody(std::string_view group_id, std::string_view text);

// The client settings for a delivery from this machine, with the trust
// store its environment names or holds (http::ClientSettingsFromEnvironment);
// never fails. The start-up driver's one way to them.
http::ClientSettings SettingsFromEnvironment();

// Arms the backstop (deadline::ArmBackstop) for the run that store
// describes, at the settings' deadline, with the line an exchange that
// reached the limit gives. Called once, as soon as the command line is
// parsed, while the process has one thread.
void ArmDeadline(const options::Options& store,
                 const http::ClientSettings& settings);

// Posts the message that store describes with these client settings, and
// writes its outcome line, if it has one: the URL parser's message to err,
// every other message to out. The line is flushed before the client is
// cleaned up.
DeliveryEnding DeliverMessage(const options::Options& store,
                              const http::ClientSettings& settings,
                              std::ostream& out, std::ostream& err);

}  // namespace grouppost::delivery
