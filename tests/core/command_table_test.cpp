/*
 * Runs commands against a TestApp and compares the answers, argument errors and recorded events
 * with exact expected text. Dispatch is tried with a name that has no handler and with a handler
 * added by the test itself. The status test changes the engine state directly through
 * set_engine_status, then checks both the events this emitted and the answer of the engine_status
 * command.
 */
#include <gtest/gtest.h>

#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::TestApp;

TEST(CommandTable, UnknownCommandIsDeclined) {
  testing::MemoryCredentials store;
  TestApp t(store);
  bool replied = false;
  // A false return means the callback was not taken up, so the caller has to produce an answer
  // itself, as EngineHarness::call does.
  EXPECT_FALSE(t.commands.dispatch(t.app, "no_such_command", Json::object(),
                                   [&](Result<OrderedJson>) { replied = true; }));
  EXPECT_FALSE(replied);
}

TEST(CommandTable, AsyncCommandAnswersFromThePool) {
  testing::MemoryCredentials store;
  TestApp t(store);
  t.commands.add_async("echo_later", [](App&, const Json& args, Reply reply) {
    reply(OrderedJson(args.at("value").get<std::string>()));
  });
  auto r = t.call("echo_later", {{"value", "hi"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "hi");
}

TEST(CommandTable, ArgumentErrorsNameCommandAndKey) {
  // A negative number must be refused, not wrapped: -1 cast to u64 would become
  // 18446744073709551615.
  Json args = {{"bytes", -1}};
  Args a("usage_add_bytes", args);
  auto bad = a.required("bytes", decode_u64);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "invalid args `bytes` for command `usage_add_bytes`: invalid value: integer `-1`, "
            "expected u64");
  auto missing = a.required("other", decode_u64);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "command usage_add_bytes missing required key other");
}

TEST(EngineStatus, StartsStoppedAndEveryChangeEmitsOnce) {
  testing::MemoryCredentials store;
  TestApp t(store);
  auto first = t.call("engine_status");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(compact_text(*first), R"({"state":"stopped"})");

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
  // Each change replaces the whole status. The model id and base URL set by "ready" are gone here,
  // and absent fields are left out, not written as null.
  EXPECT_EQ(compact_text(*t.call("engine_status")),
            R"({"state":"error","detail":"engine exited"})");
}

}  // namespace
}  // namespace tolva
