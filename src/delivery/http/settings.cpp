#include "delivery/http/settings.h"

#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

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
  if (settings.ca_file || settings.ca_dir) return settings;
  // OpenSSL's own default location, the one its configuration names. The
  // hashed directory is preferred: only the certificates a chain needs are
  // read from it, where a bundle is parsed whole on every run.
  const char* default_dir = X509_get_default_cert_dir();
  std::error_code error;
  if (std::filesystem::is_directory(default_dir, error)) {
    settings.ca_dir = default_dir;
  } else {
    settings.ca_file = X509_get_default_cert_file();
  }
  return settings;
}

}  // namespace grouppost::delivery::http
