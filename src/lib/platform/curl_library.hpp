#pragma once

#include <curl/curl.h>

#include "lib/base/result.hpp"

namespace tolva {

// The libcurl calls the HTTP client makes. libcurl is opened when the first request is made
// rather than linked: loading it and the libraries it needs (TLS, LDAP, SSH) at start-up cost
// the window about 6 ms before anything could be shown.
struct CurlLibrary {
  CURLcode (*global_init)(long flags);
  void (*global_cleanup)();
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

// The library at `soname` with every call above found, or why not. It stays open for the life
// of the process; the process-wide set-up is the caller's.
Result<CurlLibrary> open_curl_library(const char* soname);

// The process's libcurl, opened and set up on the first call from any thread.
Result<const CurlLibrary*> curl_library();

}  // namespace tolva
