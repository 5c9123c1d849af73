#pragma once

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstddef>
#include <memory>
#include <string>

namespace grouppost::delivery::http {

// Owns libcurl's global state; made before any other libcurl call and kept
// until the last handle is gone.
class CurlGlobal {
 public:
  CurlGlobal() : code_(Start()) {}
  ~CurlGlobal() {
    if (code_ == CURLE_OK) curl_global_cleanup();
  }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
  bool ok() const { return code_ == CURLE_OK; }
  CURLcode code() const { return code_; }

 private:
  // OpenSSL, which curl_global_init starts, frees all its tables at exit
  // unless told before it starts (its first initialisation decides): some
  // 15% of a plain http run's instructions in the static binary, spent on
  // memory that the process's end releases anyway. Nothing secret is left
  // behind by it: a connection's keys are cleansed when libcurl frees the
  // connection, before the run ends.
  static CURLcode Start() {
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 0) {
      return CURLE_FAILED_INIT;
    }
    return curl_global_init(CURL_GLOBAL_DEFAULT);
  }

  CURLcode code_;
};

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// The one option every handle keeps, from its making through each reset:
// after a timeout, libcurl leaves a look-up thread that is still waiting
// (glibc's, for as long as resolv.conf says) instead of joining it when the
// handle is cleaned up. The outcome line is written before then, and the
// process ends soon after, taking the thread with it.
inline void KeepQuickExit(CURL* easy) {
  (void)curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
}

// A new handle, or nullptr when libcurl could not allocate one.
inline EasyHandle NewEasyHandle() {
  EasyHandle easy(curl_easy_init());
  if (easy != nullptr) KeepQuickExit(easy.get());
  return easy;
}

// Every option back at its default but KeepQuickExit's.
inline void ResetEasyHandle(CURL* easy) {
  curl_easy_reset(easy);
  KeepQuickExit(easy);
}

struct HeaderListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListCleanup>;

// libcurl checks no argument types when compiled as C++; these do.
inline CURLcode SetLong(CURL* easy, CURLoption option, long value) {
  return curl_easy_setopt(easy, option, value);
}
inline CURLcode SetSize(CURL* easy, CURLoption option, curl_off_t value) {
  return curl_easy_setopt(easy, option, value);
}
inline CURLcode SetText(CURL* easy, CURLoption option, const char* value) {
  return curl_easy_setopt(easy, option, value);
}
// CURLOPT_POSTFIELDS, which libcurl does not copy: body must outlive the
// transfer, so a temporary is refused.
inline CURLcode SetPostFields(CURL* easy, const std::string& body) {
  return curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
}
CURLcode SetPostFields(CURL* easy, std::string&& body) = delete;
inline CURLcode SetHeaders(CURL* easy, const HeaderList& headers) {
  return curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
}
inline CURLcode SetErrorBuffer(CURL* easy, char (&buffer)[CURL_ERROR_SIZE]) {
  return curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, buffer);
}

// A function that libcurl hands response bytes to (size times count of them)
// with the data it was set with; it returns how many it took, and fewer
// stop the transfer.
template <typename Data>
using ByteReader = std::size_t (*)(char* bytes, std::size_t size,
                                   std::size_t count, Data* data);

// A function that libcurl calls with a connection's OpenSSL SSL_CTX before
// the handshake, and the data it was set with.
template <typename Data>
using SslContextHook = CURLcode (*)(CURL* easy, void* ssl_context, Data* data);

// libcurl passes every callback's data as void*; these give it back the
// type it was set with. Reader and Hook must take that very type: the
// template parameter's type admits no other.
template <typename Data, ByteReader<Data> Reader>
std::size_t CallByteReader(char* bytes, std::size_t size, std::size_t count,
                           void* data) {
  return Reader(bytes, size, count, static_cast<Data*>(data));
}
template <typename Data, SslContextHook<Data> Hook>
CURLcode CallSslContextHook(CURL* easy, void* ssl_context, void* data) {
  return Hook(easy, ssl_context, static_cast<Data*>(data));
}

// Sets a callback option and the option of the data it is called with; the
// first failure.
template <typename Callback>
CURLcode SetCallback(CURL* easy, CURLoption callback_option, Callback callback,
                     CURLoption data_option, void* data) {
  const CURLcode code = curl_easy_setopt(easy, callback_option, callback);
  if (code != CURLE_OK) return code;
  return curl_easy_setopt(easy, data_option, data);
}

// CURLOPT_HEADERFUNCTION and CURLOPT_HEADERDATA.
template <auto Reader, typename Data>
CURLcode SetHeaderReader(CURL* easy, Data* data) {
  const curl_write_callback reader = &CallByteReader<Data, Reader>;
  return SetCallback(easy, CURLOPT_HEADERFUNCTION, reader, CURLOPT_HEADERDATA,
                     data);
}

// CURLOPT_WRITEFUNCTION and CURLOPT_WRITEDATA.
template <auto Reader, typename Data>
CURLcode SetBodyReader(CURL* easy, Data* data) {
  const curl_write_callback reader = &CallByteReader<Data, Reader>;
  return SetCallback(easy, CURLOPT_WRITEFUNCTION, reader, CURLOPT_WRITEDATA,
                     data);
}

// CURLOPT_SSL_CTX_FUNCTION and CURLOPT_SSL_CTX_DATA.
template <auto Hook, typename Data>
CURLcode SetSslContextHook(CURL* easy, Data* data) {
  const curl_ssl_ctx_callback hook = &CallSslContextHook<Data, Hook>;
  return SetCallback(easy, CURLOPT_SSL_CTX_FUNCTION, hook, CURLOPT_SSL_CTX_DATA,
                     data);
}

}  // namespace grouppost::delivery::http
