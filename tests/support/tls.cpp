/*
 * Sets up OpenSSL for a test server and turns accepted sockets into encrypted Streams.
 * MakeServerContext builds the context whose settings AcceptTls gives each connection; after a
 * successful handshake the socket and its SSL object move into a TlsStream. Handshake, reads and
 * writes all run through Drive, so each obeys the same stop trigger and its caller's deadline.
 */
#include "support/tls.h"

#include <openssl/err.h>

#include <cerrno>
#include <utility>

namespace grouppost::test_support {
namespace {

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslHandle = std::unique_ptr<SSL, SslFree>;

// Takes the oldest queued error, then drops the rest so that they can't colour a later call on
// this thread.
std::string OpenSslReason(const std::string& what) {
  char text[256] = "";
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  ERR_clear_error();
  return what + ": " + text;
}

// Chooses "http/1.1" when the client offers it; otherwise goes on without
// ALPN, as a server that knows no other protocol would.
int SelectHttp11(SSL* /*ssl*/, const unsigned char** out,
                 unsigned char* out_length, const unsigned char* offered,
                 unsigned int offered_length, void* /*arg*/) {
  // ALPN names carry a length prefix: 8, then the eight characters. The size passed below leaves
  // out the literal's closing NUL, giving 9 bytes.
  static const unsigned char kOurs[] = "\x08http/1.1";
  unsigned char* chosen = nullptr;
  // The result must be checked before chosen is used: without a match OpenSSL still points it at a
  // fallback protocol.
  if (SSL_select_next_proto(&chosen, out_length, kOurs, sizeof kOurs - 1,
                            offered,
                            offered_length) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

// Runs one OpenSSL call to completion on the non-blocking socket: waits for
// the direction OpenSSL asks for and calls again. Returns the call's last
// result and SSL_get_error's verdict for it.
template <typename Call>
int Drive(SSL* ssl, int fd, const Trigger& stop, Clock::time_point deadline,
          Call call, int* error) {
  while (true) {
    // SSL_get_error also looks at this thread's error queue; a stale entry could make a plain
    // "want read" look fatal.
    ERR_clear_error();
    const int result = call();
    if (result > 0) {
      *error = SSL_ERROR_NONE;
      return result;
    }
    *error = SSL_get_error(ssl, result);
    // The direction comes from OpenSSL, not from the kind of call: a read may have to send first,
    // and a write to receive.
    short events = 0;
    if (*error == SSL_ERROR_WANT_READ) events = POLLIN;
    if (*error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    if (events == 0) return result;
    if (WaitForFd(fd, events, stop, deadline) != Readiness::kReady) {
      *error = SSL_ERROR_SYSCALL;
      return -1;
    }
  }
}

class TlsStream final : public Stream {
 public:
  TlsStream(UniqueFd fd, SslHandle ssl, const Trigger& stop)
      : fd_(std::move(fd)), ssl_(std::move(ssl)), stop_(stop) {}

  ssize_t Read(char* data, std::size_t size,
               Clock::time_point deadline) override {
    int error = SSL_ERROR_NONE;
    const int got = Drive(
        ssl_.get(), fd_.get(), stop_, deadline,
        [&] { return SSL_read(ssl_.get(), data, ClampSize(size)); }, &error);
    if (got > 0) return got;
    // Only the peer's close_notify counts as a clean end, 0. A connection dropped without it gives
    // -1, as do a stop and a timeout.
    return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  }

  bool Write(std::string_view data, Clock::time_point deadline) override {
    while (!data.empty()) {
      int error = SSL_ERROR_NONE;
      const int sent = Drive(
          ssl_.get(), fd_.get(), stop_, deadline,
          [&] {
            // A retried SSL_write must get the same buffer and length, so data only advances once
            // Drive has returned.
            return SSL_write(ssl_.get(), data.data(), ClampSize(data.size()));
          },
          &error);
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  int fd() const override { return fd_.get(); }

 private:
  // OpenSSL takes int lengths, so each call is capped at 1 MiB; Write sends 2.5 MiB as 1, 1 and
  // 0.5.
  static int ClampSize(std::size_t size) {
    return static_cast<int>(size < 1u << 20 ? size : 1u << 20);
  }

  UniqueFd fd_;
  SslHandle ssl_;  // declared after fd_: freed before the socket closes
  // Held by reference: the trigger must outlive the stream.
  const Trigger& stop_;
};

}  // namespace

Result<SslContext> MakeServerContext(const std::string& cert_file,
                                     const std::string& key_file) {
  SslContext context(SSL_CTX_new(TLS_server_method()));
  if (!context) return Failure{OpenSslReason("SSL_CTX_new")};
  if (SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1) {
    return Failure{OpenSslReason("SSL_CTX_set_min_proto_version")};
  }
  if (SSL_CTX_use_certificate_chain_file(context.get(), cert_file.c_str()) !=
      1) {
    return Failure{OpenSslReason("certificate " + cert_file)};
  }
  // Loaded after the certificate, so that OpenSSL can compare the two and refuse a mismatched key
  // of the same type here.
  if (SSL_CTX_use_PrivateKey_file(context.get(), key_file.c_str(),
                                  SSL_FILETYPE_PEM) != 1) {
    return Failure{OpenSslReason("key " + key_file)};
  }
  SSL_CTX_set_alpn_select_cb(context.get(), SelectHttp11, nullptr);
  return context;
}

std::unique_ptr<Stream> AcceptTls(UniqueFd fd, SSL_CTX* context,
                                  const Trigger& stop,
                                  Clock::time_point deadline) {
  SslHandle ssl(SSL_new(context));
  if (!ssl || SSL_set_fd(ssl.get(), fd.get()) != 1) return nullptr;
  int error = SSL_ERROR_NONE;
  if (Drive(
          ssl.get(), fd.get(), stop, deadline,
          [&] { return SSL_accept(ssl.get()); }, &error) <= 0) {
    ERR_clear_error();
    return nullptr;
  }
  return std::make_unique<TlsStream>(std::move(fd), std::move(ssl), stop);
}

}  // namespace grouppost::test_support
