#include <gtest/gtest.h>

#include <atomic>
#include <limits>

#include "lib/base/atomic_file.hpp"
#include "lib/sharing/usage.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::TestApp;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kFeb2026 = 1772323199000ULL;    // 2026-02-28 23:59:59 UTC
constexpr std::uint64_t kMarch2026 = 1772323200000ULL;  // 2026-03-01 00:00:00 UTC

TEST(MonthKey, UtcCivilMonth) {
  struct Case {
    std::uint64_t ms;
    const char* key;
  };
  const Case cases[] = {
      {0, "1970-01"},
      {kFeb2026, "2026-02"},
      {kFeb2026 + 999, "2026-02"},
      {kMarch2026, "2026-03"},
      {1709251199000ULL, "2024-02"},  // leap day, last second
      {1709251200000ULL, "2024-03"},
      {951868800000ULL - 1, "2000-02"},  // 2000 is a leap year
      {951868800000ULL, "2000-03"},
      {253402300799000ULL, "9999-12"},
      {253402300800000ULL, "10000-01"},
      {kMax, "584556019-04"},
  };
  for (const Case& c : cases) EXPECT_EQ(month_key(c.ms), c.key) << c.ms;
}

// The clock is the test's; each step moves it and checks what the commands see and store.
TEST(Usage, CountBelongsToItsMonth) {
  testing::MemoryCredentials store;
  std::atomic<std::uint64_t> now{kFeb2026};
  TestApp t(store, [&] { return now.load(); });
  auto usage = [&] { return compact_text(*t.call("usage_get")); };

  ASSERT_TRUE(t.call("usage_add_bytes", {{"bytes", 500}}).ok());
  ASSERT_TRUE(t.call("usage_add_bytes", {{"bytes", 20}}).ok());
  EXPECT_EQ(usage(), R"({"monthStart":"2026-02","bytesServed":520,"modelBytes":0})");

  // A new month reads as zero without touching the file.
  now = kMarch2026;
  const auto february = read_file(t.file("usage.json"));
  EXPECT_EQ(usage(), R"({"monthStart":"2026-03","bytesServed":0,"modelBytes":0})");
  EXPECT_EQ(read_file(t.file("usage.json")), february);

  // Adding nothing still stores the new month.
  ASSERT_TRUE(t.call("usage_add_bytes", {{"bytes", 0}}).ok());
  EXPECT_EQ(
      read_file(t.file("usage.json")),
      std::optional<std::string>(
          "{\n  \"monthStart\": \"2026-03\",\n  \"bytesServed\": 0,\n  \"modelBytes\": 0\n}"));
  ASSERT_TRUE(t.call("usage_add_bytes", {{"bytes", 3}}).ok());

  // A clock set back is another month too: only equality keeps the count.
  now = kFeb2026;
  EXPECT_EQ(usage(), R"({"monthStart":"2026-02","bytesServed":0,"modelBytes":0})");
  ASSERT_TRUE(t.call("usage_add_bytes", {{"bytes", 4}}).ok());
  EXPECT_EQ(usage(), R"({"monthStart":"2026-02","bytesServed":4,"modelBytes":0})");
}

TEST(Usage, AddingSaturatesAtTheLargestCount) {
  struct Case {
    std::uint64_t stored;
    std::uint64_t added;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {kMax - 10, 10, kMax}, {kMax - 10, 11, kMax},    {kMax, kMax, kMax},
      {1, kMax, kMax},       {kMax - 10, 9, kMax - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " + " + std::to_string(c.added));
    testing::MemoryCredentials store;
    TestApp t(store, [] { return kMarch2026; });
    ASSERT_TRUE(write_file_atomic(
        t.file("usage.json"),
        R"({"monthStart":"2026-03","bytesServed":)" + std::to_string(c.stored) + "}"));
    ASSERT_TRUE(t.call("usage_add_bytes", {{"bytes", c.added}}).ok());
    EXPECT_EQ(load_usage(t.state).bytes_served, c.expected);
    EXPECT_EQ(Json::parse(*read_file(t.file("usage.json")))["bytesServed"].get<std::uint64_t>(),
              c.expected);
  }
}

}  // namespace
}  // namespace tolva
