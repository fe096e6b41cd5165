/*
 * Covers the steps that let an interrupted download continue: reading range headers, picking the
 * validator for a conditional request, finding a SHA-256 in the server's headers, and keeping a
 * resume record on disk. The header tests work on hand-built HttpHead values without any network.
 * The record test writes real files in a temporary directory and reads them back.
 */
#include "lib/engine/download_resume.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_app.hpp"

namespace tolva {
namespace {

// Redirect headers are kept apart from the final answer's, so a case can say which of the two
// carried a tag.
HttpHead head_with(std::vector<std::pair<std::string, std::string>> headers,
                   std::vector<std::pair<std::string, std::string>> redirect = {}) {
  HttpHead h;
  h.status = 200;
  h.headers = std::move(headers);
  h.redirect_headers = std::move(redirect);
  return h;
}

// The parentheses matter: they give 64 copies of the letter, while braces would make a string of
// two characters.
const std::string kSha(64, 'a');
const std::string kShaUpper(64, 'A');

TEST(DownloadResume, ContentRangesAreReadStrictly) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> first, last, total;
  };
  for (const Case& c : {
           // Both bounds are inclusive, so the last one must stay below the total: 0-9/10 is ten
           // bytes, 0-10/10 would need eleven. 18446744073709551616 is 2^64, one more than a u64
           // holds; wrapped to 0 it would pass as the valid 0-1/2.
           Case{"bytes 0-9/10", 0, 9, 10},
           Case{"bytes 5-9/10", 5, 9, 10},
           Case{"bytes 5-4/10", {}, {}, {}},   // ends before it starts
           Case{"bytes 0-10/10", {}, {}, {}},  // past the end
           Case{"bytes 0-9/*", {}, {}, {}},    // total unknown
           Case{"bytes=0-9/10", {}, {}, {}},   // a request's form
           Case{"bytes 0-9/10x", {}, {}, {}},
           Case{"bytes -1-9/10", {}, {}, {}},
           Case{"bytes 18446744073709551616-1/2", {}, {}, {}},
           Case{"", {}, {}, {}},
       }) {
    SCOPED_TRACE(c.value);
    auto r = parse_content_range(c.value);
    // Stops the test on a mismatch, so the dereferences below never meet an empty optional.
    ASSERT_EQ(r.has_value(), c.first.has_value());
    if (!r) continue;
    EXPECT_EQ(r->first, *c.first);
    EXPECT_EQ(r->last, *c.last);
    EXPECT_EQ(r->total, *c.total);
  }
  EXPECT_EQ(parse_unsatisfied_range("bytes */10"), 10u);
  EXPECT_EQ(parse_unsatisfied_range("bytes */"), std::nullopt);
  EXPECT_EQ(parse_unsatisfied_range("bytes 0-1/2"), std::nullopt);
}

TEST(DownloadResume, IfRangeTakesAStrongTagElseTheDate) {
  const std::string date = "Sat, 02 Jan 2027 07:00:00 GMT";
  struct Case {
    const char* what;
    HttpHead head;
    std::optional<std::string> validator;
  };
  // If-Range needs a strong validator, so a W/ tag is passed over in favour of the date, and gives
  // nothing when there is no date.
  const std::vector<Case> cases = {
      {"strong tag", head_with({{"etag", "\"v1\""}, {"last-modified", date}}), "\"v1\""},
      {"weak tag", head_with({{"etag", "W/\"v1\""}, {"last-modified", date}}), date},
      {"date only", head_with({{"last-modified", date}}), date},
      {"weak tag only", head_with({{"etag", "W/\"v1\""}}), std::nullopt},
      {"neither", head_with({}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(range_validator(c.head), c.validator);
  }
}

TEST(DownloadResume, TheStatedDigestIsA64DigitTag) {
  struct Case {
    const char* what;
    HttpHead head;
    std::optional<std::string> sha256;
  };
  // The result is bare lower-case hex: the quotes are stripped and 64 "A" come back as 64 "a". A
  // tag of 32 digits, or of 64 characters outside hex, is no digest.
  const std::vector<Case> cases = {
      {"the hub's redirect",
       head_with({{"etag", "\"abc\""}}, {{"x-linked-etag", "\"" + kSha + "\""}}), kSha},
      {"in capitals", head_with({}, {{"x-linked-etag", "\"" + kShaUpper + "\""}}), kSha},
      {"the redirect's over the final tag",
       head_with({{"etag", "\"" + std::string(64, 'b') + "\""}},
                 {{"x-linked-etag", "\"" + kSha + "\""}}),
       kSha},
      {"the final answer's own tag", head_with({{"etag", "\"" + kSha + "\""}}), kSha},
      {"an MD5-like tag", head_with({{"etag", "\"" + std::string(32, 'a') + "\""}}), std::nullopt},
      {"a weak tag", head_with({{"etag", "W/\"" + kSha + "\""}}), std::nullopt},
      {"not hex", head_with({{"etag", "\"" + std::string(64, 'g') + "\""}}), std::nullopt},
      {"none", head_with({}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stated_sha256(c.head), c.sha256);
  }
}

TEST(DownloadResume, TheRecordReadsBackAndAnythingElseIsNone) {
  testing::TempDir dir;
  const auto path = resume_record_path(dir.path() / "m.gguf");
  EXPECT_EQ(path, dir.path() / "m.resume.json");
  // The second record leaves both optional fields empty and overwrites the first at the same path,
  // so nothing of the old digest or size may survive.
  for (const ResumeRecord& r : {ResumeRecord{"http://h/m.gguf", "\"v1\"", kSha, 42},
                                ResumeRecord{"http://h/m.gguf", "Sat, 02 Jan 2027 07:00:00 GMT",
                                             std::nullopt, std::nullopt}}) {
    ASSERT_TRUE(write_resume_record(path, r).ok());
    EXPECT_EQ(read_resume_record(path), r);
  }
  for (const char* text : {R"({"url":"u","validator":""})", R"({"url":"u"})",
                           R"({"url":"u","validator":"v","size":-1})", R"(["u","v"])", "{"}) {
    SCOPED_TRACE(text);
    // The temporary stream truncates the file and closes at the end of the statement, so the read
    // below sees exactly this text.
    std::ofstream(path) << text;
    EXPECT_EQ(read_resume_record(path), std::nullopt);
  }
}

}  // namespace
}  // namespace tolva
