/*
 * Checks that the engine status starts as stopped, that each set_engine_status call emits one
 * engine-status event, and that the engine_status command then returns the latest one.
 */
#include "lib/engine/engine_status.hpp"

#include <gtest/gtest.h>

#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::TestApp;

TEST(EngineStatus, StartsStoppedAndEveryChangeEmitsOnce) {
  testing::MemoryCredentials store;
  TestApp t(store);
  auto first = t.call("engine_status");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(compact_text(*first), R"({"state":"stopped"})");

  // The fields are state, model id, detail and base URL. An empty one is left out of the JSON and
  // not written as null, as the expected texts below show.
  set_engine_status(t.app, {"downloading", "qwen3-8b-q4", "starting download", std::nullopt});
  set_engine_status(t.app, {"ready", "qwen3-8b-q4", std::nullopt, kEngineBaseUrl});
  set_engine_status(t.app, {"error", std::nullopt, "engine exited", std::nullopt});

  auto events = t.events.take();
  ASSERT_EQ(events.size(), 3u);
  for (const auto& [name, payload] : events) EXPECT_EQ(name, "engine-status");
  EXPECT_EQ(compact_text(events[0].second),
            R"({"state":"downloading","modelId":"qwen3-8b-q4","detail":"starting download"})");
  EXPECT_EQ(compact_text(events[1].second),
            R"({"state":"ready","modelId":"qwen3-8b-q4","baseUrl":"http://127.0.0.1:8317"})");
  EXPECT_EQ(compact_text(events[2].second), R"({"state":"error","detail":"engine exited"})");
  // The query returns only the newest status; the model id and address of earlier ones do not
  // carry over.
  EXPECT_EQ(compact_text(*t.call("engine_status")),
            R"({"state":"error","detail":"engine exited"})");
}

}  // namespace
}  // namespace tolva
