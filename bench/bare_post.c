// The benchmark's floor: one HTTPS POST with OpenSSL alone, what any client
// must spend to send grouppost's request. A measuring tool, not a product.
//
// Usage: bare_post https://HOST:PORT/PATH
//   HOST is an IPv4 address in 127.0.0.0/8, or a name, which is sent as SNI
//   and checked against the certificate but always reached at 127.0.0.1:
//   nothing here ever leaves the machine. Trusts what SSL_CERT_FILE and
//   SSL_CERT_DIR name, as grouppost does, else OpenSSL's default store.
// Exit status: 0 on a 2xx answer, 1 on any other answer or failure (one line
// on standard error), 2 on a bad command line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

enum { kTimeoutSeconds = 10 };

static const char kBody[] =
    "{\"group_id\":\"42\",\"text\":\"bench\",\"type\":\"text\"}";

struct Target {
  char host[256];
  char path[1024];
  unsigned short port;
};

// Splits https://HOST:PORT/PATH; returns 0 on success.
static int ParseTarget(const char* url, struct Target* target) {
  const char* prefix = "https://";
  if (strncmp(url, prefix, strlen(prefix)) != 0) return -1;
  const char* host = url + strlen(prefix);
  const char* colon = strchr(host, ':');
  if (colon == NULL || colon == host ||
      (size_t)(colon - host) >= sizeof target->host)
    return -1;
  char* end;
  long port = strtol(colon + 1, &end, 10);
  if (end == colon + 1 || port < 1 || port > 65535 || *end != '/') return -1;
  if (strlen(end) >= sizeof target->path) return -1;
  memcpy(target->host, host, (size_t)(colon - host));
  target->host[colon - host] = '\0';
  strcpy(target->path, end);
  target->port = (unsigned short)port;
  return 0;
}

// A TCP socket connected to ADDRESS:PORT, with the timeout on every later
// send and receive; -1 on failure.
static int ConnectWithTimeout(struct in_addr address, unsigned short port) {
  struct sockaddr_in peer = {
      .sin_family = AF_INET, .sin_port = htons(port), .sin_addr = address};
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // Linux bounds connect() by the send timeout too.
  struct timeval timeout = {.tv_sec = kTimeoutSeconds};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0 ||
      connect(fd, (const struct sockaddr*)&peer, sizeof peer) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

static int Fail(const char* what) {
  unsigned long code = ERR_get_error();
  fprintf(stderr, "bare_post: %s%s%s\n", what, code ? ": " : "",
          code ? ERR_reason_error_string(code) : "");
  return 1;
}

int main(int argc, char** argv) {
  struct Target target;
  if (argc != 2 || ParseTarget(argv[1], &target) != 0) {
    fprintf(stderr, "usage: bare_post https://HOST:PORT/PATH\n");
    return 2;
  }
  struct in_addr address;
  int host_is_ip = inet_pton(AF_INET, target.host, &address) == 1;
  if (!host_is_ip) {
    address.s_addr = htonl(INADDR_LOOPBACK);
  } else if ((ntohl(address.s_addr) >> 24) != 127) {
    fprintf(stderr, "bare_post: %s is not a loopback address\n", target.host);
    return 2;
  }

  // The process ends after one request: nothing is freed on the way out.
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == NULL) return Fail("SSL_CTX_new");
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, NULL);
  // Only what the variables name, as grouppost: OpenSSL's default paths
  // would read its default bundle whole beside a directory.
  const char* file = getenv("SSL_CERT_FILE");
  const char* dir = getenv("SSL_CERT_DIR");
  int loaded = file || dir ? SSL_CTX_load_verify_locations(context, file, dir)
                           : SSL_CTX_set_default_verify_paths(context);
  if (loaded != 1) return Fail("no trust store");
  SSL* ssl = SSL_new(context);
  if (ssl == NULL) return Fail("SSL_new");
  // RFC 6066 sends no address as SNI; an address is checked as one.
  if (host_is_ip) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), target.host) != 1)
      return Fail("address check");
  } else if (SSL_set_tlsext_host_name(ssl, target.host) != 1 ||
             SSL_set1_host(ssl, target.host) != 1) {
    return Fail("host name check");
  }

  int fd = ConnectWithTimeout(address, target.port);
  if (fd < 0) {
    perror("bare_post: connect");
    return 1;
  }
  if (SSL_set_fd(ssl, fd) != 1 || SSL_connect(ssl) != 1)
    return Fail("TLS handshake");

  char request[2048];
  int length =
      snprintf(request, sizeof request,
               "POST %s HTTP/1.1\r\n"
               "Host: %s:%u\r\n"
               "Authorization: bearer=t\r\n"
               "Content-Type: application/json\r\n"
               "Content-Length: %zu\r\n"
               "Connection: close\r\n"
               "\r\n"
               "%s",
               target.path, target.host, target.port, strlen(kBody), kBody);
  if (length < 0 || (size_t)length >= sizeof request) return Fail("request");
  if (SSL_write(ssl, request, length) != length) return Fail("send");

  // "HTTP/1.1 200" is all that decides; the status line may come in pieces.
  char head[64];
  size_t got = 0;
  while (got < 12) {
    int n = SSL_read(ssl, head + got, (int)(sizeof head - 1 - got));
    if (n <= 0) return Fail("no answer");
    got += (size_t)n;
  }
  head[got] = '\0';
  if (strncmp(head, "HTTP/1.", 7) != 0 || head[9] != '2') {
    fprintf(stderr, "bare_post: answer %.12s\n", head);
    return 1;
  }
  return 0;
}
