#include "lib/platform/curl_library.hpp"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace tolva {

namespace {

// The name of libcurl's binary interface since 7.16; every libcurl 7 and 8 answers to it.
constexpr const char* kCurlSoname = "libcurl.so.4";

// libcurl's process-wide set-up must run once before any handle exists and is not thread-safe
// itself; the function-local static that holds this gives both. The library is never closed.
struct LoadedCurl {
  Result<CurlLibrary> library;

  LoadedCurl() : library(open_curl_library(kCurlSoname)) {
    if (library && library->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      library = fail("libcurl could not be set up");
    }
  }
  ~LoadedCurl() {
    if (library) library->global_cleanup();
  }
};

}  // namespace

Result<CurlLibrary> open_curl_library(const char* soname) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    return fail(std::string("could not load the HTTP library ") + soname + ": " +
                (why ? why : "unknown error"));
  }
  CurlLibrary curl{};
  const char* missing = nullptr;
  auto need = [&](const char* name, auto& call) {
    call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
    if (!call && !missing) missing = name;
  };
  need("curl_global_init", curl.global_init);
  need("curl_global_cleanup", curl.global_cleanup);
  need("curl_easy_init", curl.easy_init);
  need("curl_easy_setopt", curl.easy_setopt);
  need("curl_easy_perform", curl.easy_perform);
  need("curl_easy_cleanup", curl.easy_cleanup);
  need("curl_easy_strerror", curl.easy_strerror);
  need("curl_slist_append", curl.slist_append);
  need("curl_slist_free_all", curl.slist_free_all);
  if (missing) {
    dlclose(library);
    return fail(std::string("the HTTP library ") + soname + " has no " + missing);
  }
  return curl;
}

Result<const CurlLibrary*> curl_library() {
  static const LoadedCurl loaded;
  if (!loaded.library) return fail(loaded.library.error());
  return &*loaded.library;
}

}  // namespace tolva
