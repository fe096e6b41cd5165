#include "lib/engine/engine_install.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "engine_harness.hpp"

namespace tolva {
namespace {

using testing::EngineHarness;

std::vector<std::string> states(const std::vector<OrderedJson>& statuses) {
  std::vector<std::string> out;
  for (const auto& s : statuses) out.push_back(s.dump());
  return out;
}

TEST(FindLlamaServer, FirstExistingCandidateWins) {
  testing::TempDir dir;
  auto touch = [](const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "";
    return p;
  };
  EngineConfig config;
  config.server_env_var = "TOLVA_TEST_FIND_" + std::to_string(::getpid());
  auto data = dir.path() / "data";
  auto first = dir.path() / "sys1" / "llama-server";
  auto second = dir.path() / "sys2" / "llama-server";
  config.system_servers = {first, second};

  EXPECT_EQ(find_llama_server(data, config), std::nullopt);
  // Only on PATH: not looked for there.
  touch(dir.path() / "bin" / "llama-server");
  {
    testing::ScopedEnv path("PATH", (dir.path() / "bin").native());
    EXPECT_EQ(find_llama_server(data, config), std::nullopt);
  }

  touch(second);
  EXPECT_EQ(find_llama_server(data, config), second);
  touch(first);
  EXPECT_EQ(find_llama_server(data, config), first);
  auto own = touch(data / "engine" / "llama-server");
  EXPECT_EQ(find_llama_server(data, config), own);

  // The user's choice comes first, when it names something; a directory counts.
  {
    testing::ScopedEnv chosen(config.server_env_var, (dir.path() / "missing").native());
    EXPECT_EQ(find_llama_server(data, config), own);
  }
  testing::ScopedEnv chosen(config.server_env_var, dir.path().native());
  EXPECT_EQ(find_llama_server(data, config), dir.path());
}

class EnsureLlamaServerTest : public ::testing::Test {
 protected:
  std::vector<std::string> data_entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(h.state.data_dir)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  EngineHarness h;
};

TEST_F(EnsureLlamaServerTest, InstallsThePinnedArchive) {
  h.publish_engine_archive();
  auto server = ensure_llama_server(h.app);
  ASSERT_TRUE(server.ok()) << server.error();
  EXPECT_EQ(*server, h.state.data_dir / "engine" / "llama-server");
  struct stat st {};
  ASSERT_EQ(::stat(server->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_FALSE(std::filesystem::exists(h.state.data_dir / "llama-engine.tar.gz"));
  EXPECT_TRUE(std::filesystem::exists(h.state.data_dir / "engine" / "server.mjs"));
  EXPECT_EQ(
      states(h.events.statuses()),
      (std::vector<std::string>{R"({"state":"downloading","detail":"inference engine b10361"})"}));

  // Installed once, found from then on: no second download, no status.
  auto again = ensure_llama_server(h.app);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(h.host.requests().size(), 1u);
  EXPECT_EQ(h.events.statuses().size(), 1u);
}

TEST_F(EnsureLlamaServerTest, RefusalsWriteNothing) {
  h.publish_engine_archive();
  const std::string pinned = h.state.engine_config.engine_archive_sha256;
  struct Case {
    const char* what;
    std::string url;
    std::string sha256;
    std::string error_start;
    size_t requests;
  };
  const std::vector<Case> cases = {
      {"nothing pinned", h.state.engine_config.engine_archive_url, "",
       "no llama-server found and no engine archive is pinned for this platform; looked in $", 0},
      {"digest differs", h.state.engine_config.engine_archive_url, std::string(64, '0'),
       "the downloaded inference engine failed its integrity check", 1},
      {"not found", h.host.base_url() + "/files/none.tar.gz", pinned,
       "engine download failed: HTTP 404 Not Found", 1},
      {"cut off", h.host.base_url() + "/cut/engine.tar.gz", pinned, "engine download failed: ", 1},
      {"stalled", h.host.base_url() + "/stall/engine.tar.gz", pinned,
       "engine download failed: Operation too slow", 1},
  };
  h.state.engine_config.download_stall_limit = std::chrono::seconds(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t before = h.host.requests().size();
    h.state.engine_config.engine_archive_url = c.url;
    h.state.engine_config.engine_archive_sha256 = c.sha256;
    auto r = ensure_llama_server(h.app);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
    EXPECT_EQ(h.host.requests().size() - before, c.requests);
    EXPECT_TRUE(data_entries().empty());
  }
}

TEST_F(EnsureLlamaServerTest, WithNothingPinnedTheErrorNamesWhereAServerIsLookedFor) {
  h.state.engine_config.engine_archive_sha256 = "";
  auto r = ensure_llama_server(h.app);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("$" + h.state.engine_config.server_env_var), std::string::npos);
  EXPECT_NE(r.error().find((h.state.data_dir / "engine/llama-server").string()), std::string::npos);
  for (const auto& place : h.state.engine_config.system_servers) {
    EXPECT_NE(r.error().find(place.string()), std::string::npos) << place;
  }
  EXPECT_EQ(r.error().find("integrity"), std::string::npos) << "nothing was downloaded";
  // Nothing is downloading, so the window is not told so.
  EXPECT_TRUE(h.events.statuses().empty());
}

TEST_F(EnsureLlamaServerTest, AnArchiveWithoutTopDirectoryLacksTheServer) {
  h.publish_engine_archive("flat.tar.gz", false);
  auto r = ensure_llama_server(h.app);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "engine archive did not contain llama-server");
  EXPECT_FALSE(std::filesystem::exists(h.state.data_dir / "llama-engine.tar.gz"));
}

TEST_F(EnsureLlamaServerTest, TarMissingFromThePath) {
  h.publish_engine_archive();
  testing::ScopedEnv path("PATH", "/nonexistent");
  auto r = ensure_llama_server(h.app);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("could not unpack engine: ")) << r.error();
  EXPECT_FALSE(std::filesystem::exists(h.state.data_dir / "llama-engine.tar.gz"));
}

}  // namespace
}  // namespace tolva
