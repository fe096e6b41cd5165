#include "lib/platform/http_client.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "download_host.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using namespace std::chrono_literals;

// Bytes that differ along the file, so a chunk delivered twice or out of order shows.
std::string pattern(size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(root.path() / "blob.bin", std::ios::binary) << content; }
  std::string url(const std::string& path) const { return host.base_url() + path; }
  HttpRequest get(const std::string& path) const {
    HttpRequest r;
    r.url = url(path);
    return r;
  }

  testing::TempDir root;
  const std::string content = pattern(300 * 1024 + 17);
  DownloadHost host{root.path()};
};

TEST_F(HttpClientTest, GetReadsTheWholeBodyWhateverTheFraming) {
  struct Case {
    std::string path;
    bool has_length;
  };
  for (const Case& c : {Case{"/files/blob.bin", true}, Case{"/chunked/blob.bin", false},
                        Case{"/redirect/blob.bin", true}}) {
    SCOPED_TRACE(c.path);
    auto r = http_get(url(c.path));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status(), 200);
    EXPECT_EQ(r->head.status_text(), "200 OK");
    EXPECT_EQ(r->head.content_length.has_value(), c.has_length);
    if (c.has_length) {
      EXPECT_EQ(*r->head.content_length, content.size());
    }
    EXPECT_TRUE(r->body == content) << "body differs, " << r->body.size() << " bytes";
  }
}

TEST_F(HttpClientTest, AnErrorStatusIsAnAnswerNotAFailure) {
  auto r = http_get(url("/files/missing.bin"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status(), 404);
  EXPECT_EQ(r->head.status_text(), "404 Not Found");
}

TEST_F(HttpClientTest, StreamDeliversTheHeadFirstThenChunksInOrder) {
  std::vector<std::string> order;
  std::string received;
  size_t chunks = 0;
  auto head = http_stream(
      get("/files/blob.bin"),
      [&](const HttpHead& h) -> Status {
        order.push_back("head " + h.status_text());
        EXPECT_EQ(h.content_length, std::optional<std::uint64_t>(content.size()));
        return {};
      },
      [&](std::string_view chunk) -> Status {
        if (chunks++ == 0) order.push_back("chunk");
        received.append(chunk);
        return {};
      });
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(order, (std::vector<std::string>{"head 200 OK", "chunk"}));
  EXPECT_GT(chunks, 1u);
  EXPECT_TRUE(received == content);
}

TEST_F(HttpClientTest, AHandlerErrorStopsTheTransferAndIsTheResult) {
  size_t chunks = 0;
  auto by_head = http_stream(
      get("/files/blob.bin"), [](const HttpHead&) -> Status { return fail("not wanted"); },
      [&](std::string_view) -> Status {
        ++chunks;
        return {};
      });
  ASSERT_FALSE(by_head.ok());
  EXPECT_EQ(by_head.error(), "not wanted");
  EXPECT_EQ(chunks, 0u);

  auto by_chunk =
      http_stream(get("/files/blob.bin"), HeadHandler{}, [&](std::string_view) -> Status {
        ++chunks;
        return fail("disk full");
      });
  ASSERT_FALSE(by_chunk.ok());
  EXPECT_EQ(by_chunk.error(), "disk full");
  EXPECT_EQ(chunks, 1u);
}

TEST_F(HttpClientTest, ABodyEndingBeforeItsLengthIsAFailure) {
  size_t received = 0;
  auto r = http_stream(get("/cut/blob.bin"), HeadHandler{}, [&](std::string_view chunk) -> Status {
    received += chunk.size();
    return {};
  });
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  EXPECT_LT(received, content.size());
  EXPECT_FALSE(http_get(url("/cut/blob.bin")).ok());
}

TEST_F(HttpClientTest, TheFinalAnswersFieldsAreKeptApartFromTheRedirects) {
  auto r = http_request(get("/hub/blob.bin?sha256=" + std::string(64, 'c')));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status(), 200);
  // The redirect's fields, found only among the redirect's.
  EXPECT_EQ(r->head.redirect_header("x-linked-etag"), "\"" + std::string(64, 'c') + "\"");
  EXPECT_EQ(r->head.redirect_header("x-linked-size"), std::to_string(content.size()));
  EXPECT_EQ(r->head.header("x-linked-etag"), std::nullopt);
  EXPECT_EQ(r->head.redirect_header("etag"), "W/\"redirect\"");
  // The final answer's, names in lower case and values trimmed.
  auto etag = r->head.header("etag");
  ASSERT_TRUE(etag);
  EXPECT_TRUE(etag->starts_with("\"") && etag->ends_with("\"")) << *etag;
  EXPECT_EQ(r->head.header("content-length"), std::to_string(content.size()));
  EXPECT_EQ(r->head.header("accept-ranges"), "bytes");
}

TEST_F(HttpClientTest, PostJsonSendsTheBodyWithItsType) {
  auto r = http_post_json(url("/echo"), R"({"a":"b"})", 5s);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->status(), 200);
  auto echo = Json::parse(r->body);
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["contentType"], "application/json");
  EXPECT_EQ(echo["body"], R"({"a":"b"})");
}

TEST_F(HttpClientTest, TransportFailuresAreErrors) {
  auto timed_out = http_get(url("/hang"), 50ms);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_NE(timed_out.error().find("timed out"), std::string::npos) << timed_out.error();

  int closed_port = 0;
  {
    testing::TempDir empty;
    DownloadHost gone(empty.path());
    closed_port = gone.port();
  }
  auto refused = http_get("http://127.0.0.1:" + std::to_string(closed_port) + "/files/x");
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(refused.error().empty());

  auto other_scheme = http_get("file:///etc/hostname");
  EXPECT_FALSE(other_scheme.ok());
}

}  // namespace
}  // namespace tolva
