#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace grouppost::delivery::http {

struct ClientSettings {
  // One limit for the whole exchange: every hop gets what is left of it.
  std::chrono::milliseconds deadline = std::chrono::seconds(30);
  // The trust store: a bundle, a hashed directory, or both; neither set
  // means no trust anchor at all.
  std::optional<std::string> ca_file;
  std::optional<std::string> ca_dir;
};

// The standard settings, with the trust store moved where the environment
// says. SSL_CERT_FILE and SSL_CERT_DIR are the variables OpenSSL's own
// tools honour for that: an administrator can point the program at another
// store, and the tests and the benchmark make it trust a throwaway CA. Each
// one set is used and the other adds nothing; with neither, the store is
// OpenSSL's default hashed directory, or its default bundle where there is
// no such directory. Nothing else in the environment is read.
ClientSettings ClientSettingsFromEnvironment();

}  // namespace grouppost::delivery::http
