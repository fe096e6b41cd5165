#include <gtest/gtest.h>

#include "download_host.hpp"
#include "lib/base/atomic_file.hpp"
#include "lib/platform/http_client.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

TEST(HttpBodyLimit, LongerAnswersFailWithOrWithoutContentLength) {
  testing::TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir.path() / "small", std::string(1000, 's')).ok());
  ASSERT_TRUE(write_file_atomic(dir.path() / "big", std::string(5000, 'b')).ok());
  DownloadHost host(dir.path());
  struct Case {
    const char* path;
    bool ok;
  };
  const Case cases[] = {
      {"/files/small", true},
      {"/chunked/small", true},  // exactly at the limit
      {"/files/big", false},
      {"/chunked/big", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest request;
    request.url = host.base_url() + c.path;
    request.max_body = 1000;
    auto response = http_request(request);
    if (c.ok) {
      ASSERT_TRUE(response.ok()) << response.error();
      EXPECT_EQ(response->body.size(), 1000u);
    } else {
      ASSERT_FALSE(response.ok());
      EXPECT_EQ(response.error(), "the answer is larger than 1000 bytes");
    }
  }
}

}  // namespace
}  // namespace tolva
