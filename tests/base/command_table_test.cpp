/*
 * Checks the command table itself: declining unknown names, returning the answer of an async
 * command, and wording argument errors.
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
  // A false return means that no command took the request, and the callback is then not called
  // either.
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

// Uses `Args` directly, without an app. A value that is present but wrong and a key that is absent
// give different messages.
TEST(CommandTable, ArgumentErrorsNameCommandAndKey) {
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

}  // namespace
}  // namespace tolva
