#include <gtest/gtest.h>

#include <string>

#include "lib/platform/curl_library.hpp"

namespace tolva {
namespace {

TEST(CurlLibrary, OpensTheSystemLibraryWithEveryCall) {
  auto curl = curl_library();
  ASSERT_TRUE(curl) << curl.error();
  // The calls resolved are libcurl's own: its text for a code is its documented one.
  EXPECT_STREQ((*curl)->easy_strerror(CURLE_OK), "No error");
}

TEST(CurlLibrary, SaysWhichLibraryOrCallIsMissing) {
  struct Case {
    const char* soname;
    std::string expected;
  };
  const Case cases[] = {
      {"libtolva-absent.so.1", "could not load the HTTP library libtolva-absent.so.1: "},
      // A library that loads but is not libcurl.
      {"libc.so.6", "the HTTP library libc.so.6 has no curl_global_init"},
  };
  for (const auto& c : cases) {
    auto opened = open_curl_library(c.soname);
    ASSERT_FALSE(opened) << c.soname;
    EXPECT_TRUE(opened.error().starts_with(c.expected)) << opened.error();
  }
}

}  // namespace
}  // namespace tolva
