#include "delivery/http/settings.h"

#include <cstdlib>

namespace grouppost::delivery::http {
namespace {

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

ClientSettings ClientSettingsFromEnvironment() {
  ClientSettings settings;
  settings.ca_file = Environment("SSL_CERT_FILE");
  settings.ca_dir = Environment("SSL_CERT_DIR");
  return settings;
}

}  // namespace grouppost::delivery::http
