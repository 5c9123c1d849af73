#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "result.h"

namespace grouppost::delivery::http {

// The run's one limit: connecting, TLS, every redirect hop and waiting for
// the final response head, counted from the moment the command line is
// parsed.
inline constexpr std::chrono::seconds kTimeLimit{30};

// The cause of a run that reached kTimeLimit where the client itself gives
// no text of its own (libcurl's is "... timed out after N milliseconds").
inline constexpr const char* kTimeLimitCause = "time limit of 30 s reached";

struct ClientSettings {
  // When the exchange must be over: every hop gets what is left of it.
  std::chrono::steady_clock::time_point deadline;
  // The trust store: a bundle, a hashed directory, or both; neither set
  // means none was found, and no https hop may be sent (CheckTrustStore).
  std::optional<std::string> ca_file;
  std::optional<std::string> ca_dir;
  // The configuration file OpenSSL reads when the client starts, when
  // OPENSSL_CONF names one (CheckOpenSslConfig).
  std::optional<std::string> openssl_config;
};

// The standard settings, with the trust store of the machine it runs on and
// the deadline kTimeLimit from now; never fails. SSL_CERT_FILE and
// SSL_CERT_DIR, the variables OpenSSL's own tools honour, name it: each one set
// is used and the other adds nothing. With neither, the first of these that
// exists: OpenSSL's default directory when it holds hashed certificates; the
// first existing bundle of /etc/ssl/certs/ca-certificates.crt,
// /etc/pki/tls/certs/ca-bundle.crt,
// /etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem, /etc/ssl/ca-bundle.pem
// and /etc/ssl/cert.pem; the directory /etc/ssl/certs. When none exists the
// settings hold no trust store. OPENSSL_CONF is kept for its check; nothing
// else in the environment is read.
ClientSettings ClientSettingsFromEnvironment();

// The cause that stops an https hop before anything is sent, when settings
// hold no trust store: "no trust store found (...)"; nullopt otherwise.
// Verification is never skipped for want of a store.
std::optional<Failure> CheckTrustStore(const ClientSettings& settings);

// OpenSSL opens its configuration file itself as the client starts, where
// no timeout of the client's applies: a FIFO there would hold the run until
// the backstop ends it. So the client starts only when the file OPENSSL_CONF
// names opens as a regular file (opened without waiting, then checked), or
// is missing or unreadable, which OpenSSL handles itself; otherwise this is
// the cause: "cannot use the OpenSSL configuration "PATH": not a regular
// file". The files the configuration includes OpenSSL opens itself too;
// those only the backstop bounds.
std::optional<Failure> CheckOpenSslConfig(const ClientSettings& settings);

}  // namespace grouppost::delivery::http
