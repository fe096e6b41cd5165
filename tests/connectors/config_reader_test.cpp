#include <gtest/gtest.h>

#include <fstream>

#include "lib/base/atomic_file.hpp"
#include "lib/connectors/config_reader.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

TEST(ConfigReader, SeesEveryChangeOfTheFile) {
  testing::TempDir dir;
  auto path = dir.path() / "mcp.json";
  ConfigReader reader;
  EXPECT_TRUE(reader.load(path)->empty());

  ASSERT_TRUE(write_file_atomic(path, R"({"mcpServers": {"a": {"command": "x"}}})").ok());
  auto first = reader.load(path);
  EXPECT_EQ(first->size(), 1u);
  EXPECT_EQ(reader.load(path), first);  // unchanged: the parsed file is reused

  // Replaced through a rename, as a save does.
  ASSERT_TRUE(write_file_atomic(path, R"({"mcpServers": {"b": {"command": "x"}}})").ok());
  EXPECT_EQ(reader.load(path)->count("b"), 1u);

  // Edited in place, as an editor may do.
  { std::ofstream(path, std::ios::trunc) << R"({"mcpServers": {"cc": {"command": "x"}}})"; }
  EXPECT_EQ(reader.load(path)->count("cc"), 1u);

  { std::ofstream(path, std::ios::trunc) << "broken"; }
  EXPECT_TRUE(reader.load(path)->empty());
  std::filesystem::remove(path);
  EXPECT_TRUE(reader.load(path)->empty());
}

}  // namespace
}  // namespace tolva
