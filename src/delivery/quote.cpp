/*
 * Puts double quotes around a value, copying its characters unchanged.
 */
#include "delivery/quote.h"

namespace grouppost::delivery {

std::string QuoteForMessage(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace grouppost::delivery
