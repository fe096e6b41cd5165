/*
 * Checks that writing over an unreadable record fails, and leaves its bytes as they were, when its
 * directory takes no new entries.
 */
#include "lib/base/record_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "lib/base/atomic_file.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

TEST(RecordFile, AnUnreadableFileThatCannotBeKeptAsideIsNotWrittenOver) {
  testing::TempDir dir;
  const auto path = dir.path() / "record.json";
  ASSERT_TRUE(write_file_atomic(path, "not json"));
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  auto never = [](std::string_view) { return false; };
  auto r = write_record_file(path, "{}", never);
  ::chmod(dir.path().c_str(), 0700);
  // Root is not held by mode 0500, so the failure cannot be provoked. The mode is already
  // restored, so a skip leaves no read-only directory.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find(path.string()), std::string::npos) << r.error();
  EXPECT_EQ(read_file(path), std::optional<std::string>("not json"));
}

}  // namespace
}  // namespace tolva
