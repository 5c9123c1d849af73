#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "result.h"
#include "support/fd.h"
#include "support/stream.h"
#include "support/trigger.h"

namespace grouppost::test_support {

struct SslContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslContext = std::unique_ptr<SSL_CTX, SslContextFree>;

// A TLS server context with the certificate chain and key from these PEM
// files, TLS 1.2 or later, and ALPN answering "http/1.1" only. Fails with
// OpenSSL's reason.
Result<SslContext> MakeServerContext(const std::string& cert_file,
                                     const std::string& key_file);

// Completes the server side of a TLS handshake on an accepted, non-blocking
// socket. Null when the handshake fails, stops or passes the deadline.
std::unique_ptr<Stream> AcceptTls(UniqueFd fd, SSL_CTX* context,
                                  const Trigger& stop,
                                  Clock::time_point deadline);

}  // namespace grouppost::test_support
