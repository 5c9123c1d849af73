/*
 * Builds the JSON request body by concatenation, passing the group id and text through
 * EncodeJsonString and fixing type as "text".
 */
#include "delivery/json.h"

namespace grouppost::delivery {

std::string EncodeJsonString(std::string_view value) {
  return std::string(value);
}

std::string BuildMessageBody(std::string_view group_id, std::string_view text) {
  return "{\"group_id\":\"" + EncodeJsonString(group_id) + "\",\"text\":\"" +
         EncodeJsonString(text) + "\",\"type\":\"text\"}";
}

}  // namespace grouppost::delivery
