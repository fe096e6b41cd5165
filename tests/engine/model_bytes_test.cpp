/*
 * Checks how the space taken by models is measured: by looking at the folder each time, with the
 * figure stored in usage.json replaced by the measured one.
 */
#include "lib/engine/model_bytes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib/base/atomic_file.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::TestApp;

constexpr std::uint64_t kMarch2026 = 1772323200000ULL;  // 2026-03-01 00:00:00 UTC

TEST(ModelBytes, CountsOnlyRegularFilesDirectlyInModels) {
  testing::MemoryCredentials store;
  // The fixed clock falls in the month named in usage.json below, so the stored record counts as
  // the current one.
  TestApp t(store, [] { return kMarch2026; });
  EXPECT_EQ(model_bytes(t.state), 0u);  // no "models" yet

  const auto models = t.file("models");
  std::filesystem::create_directories(models / "sub");
  ASSERT_TRUE(write_file_atomic(models / "a.gguf", std::string(1000, 'a')));
  ASSERT_TRUE(write_file_atomic(models / "b.part", std::string(24, 'b')));
  ASSERT_TRUE(write_file_atomic(models / "sub" / "nested.gguf", std::string(5000, 'n')));
  ASSERT_TRUE(write_file_atomic(t.file("outside.gguf"), std::string(7000, 'o')));
  std::filesystem::create_symlink(t.file("outside.gguf"), models / "link.gguf");
  std::filesystem::create_symlink(models / "sub", models / "dirlink");

  // 1000 + 24 = 1024: the partial file counts, while the nested 5000 bytes and the 7000 behind the
  // link do not.
  EXPECT_EQ(model_bytes(t.state), 1024u);
  // The stored figure is ignored; every read measures again.
  ASSERT_TRUE(write_file_atomic(t.file("usage.json"),
                                R"({"monthStart":"2026-03","bytesServed":1,"modelBytes":5})"));
  EXPECT_EQ(compact_text(*t.call("usage_get")),
            R"({"monthStart":"2026-03","bytesServed":1,"modelBytes":1024})");
  ASSERT_TRUE(t.call("usage_add_bytes", {{"bytes", 1}}).ok());
  // Adding bytes writes the record back with the measured size, so the stored 5 is gone.
  EXPECT_EQ(Json::parse(*read_file(t.file("usage.json")))["modelBytes"], 1024);
}

TEST(ModelBytes, ModelsThatIsNotADirectoryCountsZero) {
  testing::MemoryCredentials store;
  TestApp t(store);
  // A plain file takes the folder's name, which must give zero and not an error.
  ASSERT_TRUE(write_file_atomic(t.file("models"), "not a directory"));
  EXPECT_EQ(model_bytes(t.state), 0u);
}

}  // namespace
}  // namespace tolva
