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

TEST(ModelDownloadProgress, ReportsEveryTwoPointsAtMostWithSpeedAndTimeLeft) {
  using std::chrono::milliseconds;
  const DownloadProgress::Clock::time_point t0{};
  const std::uint64_t pct = 50300000ULL;  // one percent of the size
  struct Step {
    std::uint64_t received;
    int ms;  // since the request
    std::optional<std::string> detail;
  };
  struct Case {
    const char* what;
    std::uint64_t already;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"from the start",
       0,
       {
           {pct / 2, 500, std::nullopt},
           {pct, 1000, std::nullopt},
           {2 * pct, 2000, "2% of 5.0 GB · 50.3 MB/s · 2 min left"},
           {3 * pct, 3000, std::nullopt},
           {9 * pct, 4500, "9% of 5.0 GB · 100.6 MB/s · 46 s left"},
           {10 * pct, 5000, std::nullopt},
           {11 * pct, 5500, "11% of 5.0 GB · 100.6 MB/s · 45 s left"},
           {100 * pct, 50000, "100% of 5.0 GB · 100.6 MB/s"},
       }},
      // Bytes already on disk count for the percentage, not for the speed.
      {"resumed at 30%",
       30 * pct,
       {
           {31 * pct, 1000, std::nullopt},
           {32 * pct, 1000, "32% of 5.0 GB · 100.6 MB/s · 34 s left"},
       }},
      {"no time has passed", 0, {{2 * pct, 0, "2% of 5.0 GB"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadProgress p(100 * pct, c.already, t0);
    for (const auto& s : c.steps) {
      EXPECT_EQ(p.on_received(s.received, t0 + milliseconds(s.ms)), s.detail) << s.received;
    }
  }
  EXPECT_EQ(DownloadProgress(100 * pct, 30 * pct, t0).resuming(), "resuming at 30% of 5.0 GB");

  DownloadProgress unknown(0, 0, t0);
  EXPECT_EQ(unknown.on_received(1, t0 + milliseconds(1)), std::nullopt);
  EXPECT_EQ(unknown.on_received(1ULL << 40, t0 + milliseconds(2)), std::nullopt);
}

TEST(ModelDownloadProgress, TimeLeftInWords) {
  struct Case {
    long long seconds;
    const char* text;
  };
  for (const Case& c :
       {Case{0, "0 s"}, Case{59, "59 s"}, Case{60, "1 min"}, Case{89, "1 min"}, Case{90, "2 min"},
        Case{3569, "59 min"}, Case{3570, "1 h 00 min"}, Case{7300, "2 h 02 min"}}) {
    EXPECT_EQ(duration_text(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
  }
}

TEST(ModelDownloadProgress, PartialPathReplacesTheExtension) {
  EXPECT_EQ(partial_path("/d/models/Qwen3-8B-Q4_K_M.gguf"), "/d/models/Qwen3-8B-Q4_K_M.part");
}

}  // namespace
}  // namespace tolva
