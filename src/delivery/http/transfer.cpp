#include "delivery/http/transfer.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <utility>

#include "delivery/http/redirect.h"
#include "delivery/http/request_headers.h"
#include "delivery/url/format.h"

namespace grouppost::delivery::http {
namespace {

// The most of a redirect's body read so that its connection stays usable;
// a longer one is cut off, and the next hop opens a connection of its own.
constexpr std::size_t kMaxRedirectBody = 64 * 1024;

// Appends to list; false when libcurl could not allocate.
bool Append(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();  // grown now owns the old nodes
  list.reset(grown);
  return true;
}

std::optional<Failure> Check(CURLcode code, const char* what) {
  if (code == CURLE_OK) return std::nullopt;
  return Failure{std::string("could not set ") + what + ": " +
                 curl_easy_strerror(code)};
}

// Sets options on one handle in turn and keeps the first failure, so each
// concern reads as one block of options.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}
  CURL* easy() const { return easy_; }
  void operator()(CURLcode code, const char* what) {
    if (!failure_) failure_ = Check(code, what);
  }
  const std::optional<Failure>& failure() const { return failure_; }

 private:
  CURL* const easy_;
  std::optional<Failure> failure_;
};

// Straight to the host, within what is left of the exchange.
void SetConnectionOptions(OptionSetter& set,
                          std::chrono::milliseconds time_left) {
  CURL* easy = set.easy();
  // An empty proxy string overrides the environment.
  set(SetText(easy, CURLOPT_PROXY, ""), "the proxy");
  // One limit for what is left of the exchange; 0 would mean no limit.
  const long limit_ms = std::max<long>(1, static_cast<long>(time_left.count()));
  set(SetLong(easy, CURLOPT_TIMEOUT_MS, limit_ms), "the time limit");
  set(SetLong(easy, CURLOPT_CONNECTTIMEOUT_MS, limit_ms), "the time limit");
  set(SetLong(easy, CURLOPT_NOSIGNAL, 1L), "signal handling");
}

// TLS 1.2 or newer, peer and host verified; HTTP/2 offered over TLS. The
// bundle goes to the store through the TLS context (Transfer::OnSslContext).
void SetTlsOptions(OptionSetter& set, const ClientSettings& settings) {
  CURL* easy = set.easy();
  set(SetLong(easy, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2), "TLS");
  set(SetLong(easy, CURLOPT_SSL_VERIFYPEER, 1L), "TLS verification");
  set(SetLong(easy, CURLOPT_SSL_VERIFYHOST, 2L), "TLS verification");
  // Both always set, nullptr for "none": libcurl's compiled-in defaults
  // differ between builds and would add a bundle to a directory or the
  // reverse. The bundle goes to the store through the TLS context instead,
  // so that OpenSSL does not parse it whole.
  set(SetText(easy, CURLOPT_CAINFO, nullptr), "the trust store");
  set(SetText(easy, CURLOPT_CAPATH,
              settings.ca_dir ? settings.ca_dir->c_str() : nullptr),
      "the trust store");
  set(SetLong(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS),
      "the HTTP version");
}

}  // namespace

Transfer::Transfer(CURL* easy, const Hop& hop, std::string_view token,
                   std::string body, int redirects_followed)
    : easy_(easy),
      url_(url::SerializeForRequest(hop.url)),
      post_with_body_(hop.post_with_body),
      redirects_followed_(redirects_followed),
      body_(std::move(body)) {
  bool ok = true;
  for (const std::string& field : HopHeaderFields(hop, token)) {
    ok = ok && Append(headers_, field);
  }
  if (!ok) headers_.reset();
}

// The handle keeps its connections, but no pointer into this transfer.
Transfer::~Transfer() {
  if (easy_ != nullptr) ResetEasyHandle(easy_);
}

std::optional<Failure> Transfer::Configure(
    const ClientSettings& settings, trust::TrustBundle* bundle,
    std::chrono::milliseconds time_left) {
  CURL* easy = easy_;
  if (easy == nullptr || headers_ == nullptr) {
    return Failure{"could not set up the HTTP client: out of memory"};
  }
  OptionSetter set(easy);

  // What is sent, and where.
  set(SetText(easy, CURLOPT_URL, url_.c_str()), "the URL");
  set(SetText(easy, CURLOPT_PROTOCOLS_STR, "http,https"), "the protocols");
  set(SetLong(easy, CURLOPT_PATH_AS_IS, 1L), "the path handling");
  set(SetLong(easy, CURLOPT_FOLLOWLOCATION, 0L), "redirect handling");
  set(SetText(easy, CURLOPT_USERAGENT, kUserAgent), "the User-Agent");
  set(SetHeaders(easy, headers_), "the headers");
  if (post_with_body_) {
    set(SetLong(easy, CURLOPT_POST, 1L), "the method");
    set(SetSize(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                static_cast<curl_off_t>(body_.size())),
        "the body size");
    set(SetPostFields(easy, body_), "the body");
  } else {
    set(SetLong(easy, CURLOPT_HTTPGET, 1L), "the method");
  }

  SetConnectionOptions(set, time_left);
  SetTlsOptions(set, settings);
  bundle_ = bundle;
  if (bundle != nullptr) {
    set(SetSslContextHook<&Transfer::OnSslContext>(easy, this),
        "the trust store");
  }

  // The head, and no more of the body than SetBodyBudget allows.
  set(SetHeaderReader<&Transfer::OnHeaderLine>(easy, this),
      "the header reader");
  set(SetBodyReader<&Transfer::OnBodyData>(easy, this), "the body reader");
  set(SetErrorBuffer(easy, error_text_), "the error buffer");
  return set.failure();
}

Result<HopResponse> Transfer::Send(const ClientSettings& settings,
                                   trust::TrustBundle* bundle,
                                   std::chrono::milliseconds time_left) {
  if (std::optional<Failure> failure = Configure(settings, bundle, time_left)) {
    return *failure;
  }
  const CURLcode code = curl_easy_perform(easy_);
  // libcurl's own text for a failed hook says only that it failed.
  if (trust_failure_) return *trust_failure_;
  // The header reader stops the transfer once a final head is complete,
  // which libcurl reports as a write error, and a redirect's body may end
  // any way: once the head is complete, the hop has its answer.
  if (head_.complete()) return HopResponse{head_.status(), head_.location()};
  if (code == CURLE_OK) return Failure{"the server sent no response head"};
  return Failure{error_text_[0] != '\0' ? std::string(error_text_)
                                        : curl_easy_strerror(code)};
}

// A final answer ends the transfer at its head: its body is never read.
// A redirect that will be followed is read to its end when it is short and
// says how long it is, so that libcurl can keep the connection for the next
// hop; over HTTP/2 a cut-off stream leaves the connection open anyway.
bool Transfer::SetBodyBudget() {
  if (!WillFollow(head_.status(), head_.location(), redirects_followed_)) {
    return false;
  }
  long version = 0;
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy_, CURLINFO_HTTP_VERSION, &version) != CURLE_OK ||
      curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) !=
          CURLE_OK) {
    return false;
  }
  if (version == CURL_HTTP_VERSION_2_0) {
    body_bytes_left_ = kMaxRedirectBody;
    return true;
  }
  if (length < 0 || static_cast<std::size_t>(length) > kMaxRedirectBody) {
    return false;
  }
  body_bytes_left_ = static_cast<std::size_t>(length);
  return true;
}

// Gives the bundle to the store of a connection's TLS context: libcurl
// calls this once the store holds what its own trust options name.
CURLcode Transfer::OnSslContext(CURL*, void* ssl_context, Transfer* self) {
  X509_STORE* store =
      SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  if (store == nullptr) {
    self->trust_failure_ = Failure{"the TLS context has no certificate store"};
  } else {
    self->trust_failure_ = self->bundle_->AddTo(store);
  }
  return self->trust_failure_ ? CURLE_SSL_CERTPROBLEM : CURLE_OK;
}

std::size_t Transfer::OnHeaderLine(char* data, std::size_t size,
                                   std::size_t count, Transfer* self) {
  const std::size_t length = size * count;
  if (self->head_.complete()) return length;  // a redirect's trailers
  if (!self->head_.AddLine(std::string_view(data, length))) return length;
  return self->SetBodyBudget() ? length : 0;
}

std::size_t Transfer::OnBodyData(char*, std::size_t size, std::size_t count,
                                 Transfer* self) {
  const std::size_t length = size * count;
  if (length > self->body_bytes_left_) return 0;
  self->body_bytes_left_ -= length;
  return length;
}

}  // namespace grouppost::delivery::http
