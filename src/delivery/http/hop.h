#pragma once

#include "delivery/url/url.h"

namespace grouppost::delivery::http {

// One request of the exchange.
struct Hop {
  url::Url url;
  bool post_with_body = true;      // false: a GET without a body
  bool send_authorization = true;  // whether the Authorization header goes
};

}  // namespace grouppost::delivery::http
