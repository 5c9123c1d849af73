#pragma once

#include <curl/curl.h>

#include <memory>

namespace grouppost::delivery::http {

// Owns libcurl's global state; made before any other libcurl call and kept
// until the last handle is gone.
class CurlGlobal {
 public:
  CurlGlobal() : code_(curl_global_init(CURL_GLOBAL_DEFAULT)) {}
  ~CurlGlobal() {
    if (code_ == CURLE_OK) curl_global_cleanup();
  }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
  bool ok() const { return code_ == CURLE_OK; }
  CURLcode code() const { return code_; }

 private:
  CURLcode code_;
};

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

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
inline CURLcode SetPointer(CURL* easy, CURLoption option, void* value) {
  return curl_easy_setopt(easy, option, value);
}

}  // namespace grouppost::delivery::http
