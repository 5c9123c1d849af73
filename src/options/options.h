#pragma once

#include <string>

namespace grouppost::options {

// The option record: filled only by the parser, read by delivery afterwards.
// Each field is empty until its option sets it; none has a default.
struct Options {
  std::string Text;         // --text
  std::string ApiEndpoint;  // --api_endpoint
  std::string Token;        // --token
  std::string GroupId;      // --group_id
};

}  // namespace grouppost::options
