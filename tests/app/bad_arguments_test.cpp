// Every command of the table called with arguments no page would send: it must answer with a
// short error, or, when it takes no arguments, exactly as it answers none; and a failed call
// must leave every file of the data directory as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::TestApp;

// Every argument name the commands read.
const std::vector<std::string> kArgumentNames = {
    "accounts", "args",   "botToken", "boundChatId", "bytes",  "content",
    "enabled",  "id",     "message",  "name",        "org",    "payload",
    "schedule", "server", "servers",  "settings",    "status", "token"};

// Commands that reach the network or start programs whatever their arguments.
const std::set<std::string> kSkipped = {"start_engine", "probe_hardware"};

std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    files[std::filesystem::relative(entry.path(), dir).string()] = content.str();
  }
  return files;
}

Json every_argument(const Json& value) {
  Json args = Json::object();
  for (const auto& name : kArgumentNames) args[name] = value;
  return args;
}

Json nested_arrays(int depth) {
  Json value = Json::array();
  for (int i = 0; i < depth; ++i) value = Json::array({std::move(value)});
  return value;
}

struct BadCase {
  std::string label;
  Json args;
};

std::vector<BadCase> bad_cases() {
  const std::string invalid_utf8 = "ok\xff\xfe\xc3(";
  const std::string oversized(4 * 1024 * 1024, 'a');
  std::vector<BadCase> cases = {
      {"no arguments object: null", Json()},
      {"no arguments object: array", Json::array({1, 2})},
      {"no arguments object: string", Json("args")},
      {"every argument null", every_argument(Json())},
      {"every argument a number", every_argument(-1.5)},
      {"every argument a huge integer", every_argument(Json(18446744073709551615ull))},
      {"every argument a boolean", every_argument(true)},
      {"every argument an array", every_argument(Json::array({"x"}))},
      {"every argument an empty object", every_argument(Json::object())},
      {"every argument an object of wrong members", every_argument(Json{{"id", 7}, {"x", {}}})},
      {"every argument invalid UTF-8", every_argument(invalid_utf8)},
      {"every argument an object with invalid UTF-8",
       every_argument(Json{{"id", invalid_utf8}, {invalid_utf8, invalid_utf8}})},
      {"every argument 4 MiB of text", every_argument(oversized)},
      {"every argument 100,000 numbers", every_argument(Json(std::vector<int>(100000, 1)))},
      {"every argument nested 1,000 deep", every_argument(nested_arrays(1000))},
  };
  return cases;
}

// One test per kind of bad argument, so that the runner can spread them over its jobs: each
// calls every command, and the large kinds take long under the sanitizers.
class BadArguments : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BadArguments, EveryCommandRefusesThemAndChangesNoFile) {
  testing::MemoryCredentials names_store;
  TestApp names_app(names_store, [] { return std::uint64_t{1760000000000}; });
  auto names = names_app.commands.names();
  ASSERT_GE(names.size(), 35u);

  // Arguments that happen to be valid for the command: an agents file reads its members
  // leniently, so any object is one (with no agents), and the largest 64-bit count is a count.
  const std::set<std::pair<std::string, std::string>> valid = {
      {"agents_save", "every argument an empty object"},
      {"agents_save", "every argument an object of wrong members"},
      {"agents_save", "every argument an object with invalid UTF-8"},
      {"usage_add_bytes", "every argument a huge integer"}};

  const auto cases = bad_cases();
  ASSERT_LT(GetParam(), cases.size());
  const BadCase& bad = cases[GetParam()];
  for (const auto& name : names) {
    if (kSkipped.contains(name)) continue;
    if (valid.contains({name, bad.label})) continue;
    SCOPED_TRACE(name + " with " + bad.label);
    testing::MemoryCredentials store;
    TestApp t(store, [] { return std::uint64_t{1760000000000}; });
    // The answer to no arguments, and the files after it, are what a call that ignores its
    // arguments must give.
    auto plain = t.call(name, Json::object());
    auto before = snapshot(t.state.data_dir);
    auto answer = t.call(name, bad.args);
    auto after = snapshot(t.state.data_dir);
    if (answer.ok()) {
      EXPECT_TRUE(plain.ok()) << "accepted bad arguments but refuses none: " << plain.error();
      if (!plain.ok()) continue;
      // The host's state is read live (idle time moves on); the rest must answer alike.
      if (name != "host_state") {
        EXPECT_EQ(compact_text(*answer), compact_text(*plain));
      }
    } else {
      EXPECT_FALSE(answer.error().empty());
      EXPECT_LT(answer.error().size(), 400u) << answer.error().substr(0, 400);
    }
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [file, content] : before) {
      auto it = after.find(file);
      ASSERT_NE(it, after.end()) << file << " was removed";
      EXPECT_TRUE(it->second == content) << file << " changed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, BadArguments,
                         ::testing::Range<std::size_t>(0, bad_cases().size()));

}  // namespace
}  // namespace tolva
