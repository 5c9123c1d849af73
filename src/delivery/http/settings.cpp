#include "delivery/http/settings.h"

#include <fcntl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "text/ascii.h"
#include "text/hex.h"
#include "text/quote.h"

namespace grouppost::delivery::http {
namespace {

// Where each family of distributions keeps its bundle: Debian, Ubuntu and
// Gentoo; Fedora and RHEL; RHEL and CentOS 7 and later; openSUSE; Alpine and
// Arch. One binary runs on all of them, so the compiled-in path of the
// OpenSSL it carries (Debian's) cannot be the only place looked at.
constexpr const char* kBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
};
constexpr const char* kLastDirectory = "/etc/ssl/certs";

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// OpenSSL finds a certificate in a directory only by its subject's hash, as
// "1a2b3c4d.0" (".r0" for a CRL): a directory without such a name is no
// store for it, as on Fedora, where OpenSSL's directory holds only bundles.
bool IsHashedName(std::string_view name) {
  constexpr std::size_t kHashLength = 8;
  if (name.size() < kHashLength + 2 || name[kHashLength] != '.') return false;
  for (std::size_t i = 0; i < kHashLength; ++i) {
    if (!text::IsHexDigit(name[i])) return false;
  }
  for (const char c : name.substr(kHashLength + 1)) {
    if (!text::IsAsciiDigit(c)) return false;
  }
  return true;
}

bool HoldsHashedCertificates(const char* dir) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end;
       !error && it != end; it.increment(error)) {
    if (IsHashedName(it->path().filename().native())) return true;
  }
  return false;
}

bool IsFile(const char* path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool IsDirectory(const char* path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

ClientSettings ClientSettingsFromEnvironment() {
  ClientSettings settings;
  settings.deadline = std::chrono::steady_clock::now() + kTimeLimit;
  settings.ca_file = Environment("SSL_CERT_FILE");
  settings.ca_dir = Environment("SSL_CERT_DIR");
  settings.openssl_config = Environment("OPENSSL_CONF");
  if (settings.ca_file || settings.ca_dir) return settings;
  // The hashed directory comes first: only the files of the certificates a
  // chain needs are read from it, where a bundle is read whole on every run
  // (though only those certificates are decoded: TrustBundle).
  const char* openssl_dir = X509_get_default_cert_dir();
  if (HoldsHashedCertificates(openssl_dir)) {
    settings.ca_dir = openssl_dir;
    return settings;
  }
  for (const char* bundle : kBundles) {
    if (IsFile(bundle)) {
      settings.ca_file = bundle;
      return settings;
    }
  }
  if (IsDirectory(kLastDirectory)) settings.ca_dir = kLastDirectory;
  return settings;
}

std::optional<Failure> CheckTrustStore(const ClientSettings& settings) {
  if (settings.ca_file || settings.ca_dir) return std::nullopt;
  std::string places = X509_get_default_cert_dir();
  for (const char* bundle : kBundles) places += std::string(", ") + bundle;
  places += std::string(", ") + kLastDirectory;
  return Failure{"no trust store found (looked in " + places +
                 "; set SSL_CERT_FILE or SSL_CERT_DIR)"};
}

// Opened without waiting (a FIFO's open would wait for a writer), then
// checked on the descriptor, so that what is checked is what was opened.
std::optional<Failure> CheckOpenSslConfig(const ClientSettings& settings) {
  if (!settings.openssl_config) return std::nullopt;
  const int fd = open(settings.openssl_config->c_str(),
                      O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat status = {};
  const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  close(fd);
  if (regular) return std::nullopt;
  return Failure{"cannot use the OpenSSL configuration " +
                 text::QuoteForMessage(*settings.openssl_config) +
                 ": not a regular file"};
}

}  // namespace grouppost::delivery::http
