#include "lib/engine/model_catalog.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "lib/engine/engine_start.hpp"
#include "lib/engine/model_download.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

TEST(ModelCatalog, TiersAreTheCatalogueInOrder) {
  ASSERT_EQ(MODEL_TIERS.size(), 2u);
  EXPECT_EQ(MODEL_TIERS[0].model_id, "qwen3-8b-q4");
  EXPECT_EQ(MODEL_TIERS[0].file_name, "Qwen3-8B-Q4_K_M.gguf");
  EXPECT_TRUE(MODEL_TIERS[0].download_url.ends_with(
      "/Qwen/Qwen3-8B-GGUF/resolve/main/Qwen3-8B-Q4_K_M.gguf"));
  EXPECT_EQ(MODEL_TIERS[0].min_memory_bytes, 17179869184ULL);
  EXPECT_EQ(MODEL_TIERS[1].model_id, "qwen3-4b-q4");
  EXPECT_EQ(MODEL_TIERS[1].file_name, "Qwen3-4B-Instruct-2507-Q4_K_M.gguf");
  EXPECT_TRUE(MODEL_TIERS[1].download_url.ends_with(
      "/Qwen/Qwen3-4B-Instruct-2507-GGUF/resolve/main/Qwen3-4B-Instruct-2507-Q4_K_M.gguf"));
  EXPECT_EQ(MODEL_TIERS[1].min_memory_bytes, 8589934592ULL);
  for (const auto& tier : MODEL_TIERS) EXPECT_TRUE(tier.download_url.starts_with("https://"));
}

TEST(ModelCatalog, SelectTierByMemory) {
  const std::uint64_t gib = 1ULL << 30;
  struct Case {
    std::uint64_t memory;
    const char* model_id;
  };
  for (const Case& c : {Case{16 * gib, "qwen3-8b-q4"}, Case{64 * gib, "qwen3-8b-q4"},
                        Case{16 * gib - 1, "qwen3-4b-q4"}, Case{8 * gib, "qwen3-4b-q4"},
                        Case{4 * gib, "qwen3-4b-q4"}, Case{0, "qwen3-4b-q4"}}) {
    EXPECT_EQ(select_tier(MODEL_TIERS, c.memory).model_id, c.model_id) << c.memory;
  }
}

TEST(ModelCatalog, CachedModelIdsFollowTheCatalogue) {
  testing::MemoryCredentials credentials;
  testing::TestApp t(credentials);
  EXPECT_TRUE(cached_model_ids(t.state).empty());
  auto models = t.state.data_dir / "models";
  std::filesystem::create_directories(models);
  std::ofstream(models / "Qwen3-4B-Instruct-2507-Q4_K_M.gguf") << "";
  std::ofstream(models / "Qwen3-8B-Q4_K_M.part") << "partial";
  EXPECT_EQ(cached_model_ids(t.state), (std::vector<std::string>{"qwen3-4b-q4"}));
  std::ofstream(models / "Qwen3-8B-Q4_K_M.gguf") << "x";
  EXPECT_EQ(cached_model_ids(t.state), (std::vector<std::string>{"qwen3-8b-q4", "qwen3-4b-q4"}));
}

TEST(ModelCatalog, GpuLayersFromTheGpuShare) {
  struct Case {
    std::uint32_t percent, layers;
  };
  for (const Case& c : {Case{0, 8}, Case{8, 8}, Case{9, 8}, Case{10, 9}, Case{40, 39},
                        Case{100, 99}, Case{250, 99}}) {
    EXPECT_EQ(gpu_layers(c.percent), c.layers) << c.percent;
  }
}

TEST(ModelDownloadProgress, ReportsEveryTwoPointsAtMost) {
  DownloadProgress p(5030000000ULL);
  const std::uint64_t pct = 50300000ULL;  // one percent of the size
  struct Step {
    std::uint64_t received;
    std::optional<std::string> detail;
  };
  const std::vector<Step> steps = {
      {pct / 2, std::nullopt},     {pct, std::nullopt},
      {2 * pct, "2% of 5.0 GB"},   {3 * pct, std::nullopt},
      {9 * pct, "9% of 5.0 GB"},   {10 * pct, std::nullopt},
      {11 * pct, "11% of 5.0 GB"}, {5030000000ULL, "100% of 5.0 GB"},
  };
  for (const auto& s : steps) EXPECT_EQ(p.on_received(s.received), s.detail) << s.received;

  DownloadProgress unknown(0);
  EXPECT_EQ(unknown.on_received(1), std::nullopt);
  EXPECT_EQ(unknown.on_received(1ULL << 40), std::nullopt);
}

TEST(ModelDownloadProgress, PartialPathReplacesTheExtension) {
  EXPECT_EQ(partial_path("/d/models/Qwen3-8B-Q4_K_M.gguf"), "/d/models/Qwen3-8B-Q4_K_M.part");
}

}  // namespace
}  // namespace tolva
