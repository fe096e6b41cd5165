#include "lib/platform/data_dir.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tolva {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(AppDataDir, FollowsTheXdgRules) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* expected;
  };
  const Case cases[] = {
      {"xdg wins", {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/dev.tolva.t"},
      {"home fallback", {{"HOME", "/home/u"}}, "/home/u/.local/share/dev.tolva.t"},
      {"empty xdg",
       {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
       "/home/u/.local/share/dev.tolva.t"},
      {"relative xdg",
       {{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/dev.tolva.t"},
  };
  for (const auto& c : cases) {
    auto dir = app_data_dir("dev.tolva.t", env_of(c.env));
    ASSERT_TRUE(dir) << c.name << ": " << dir.error();
    EXPECT_EQ(dir->string(), c.expected) << c.name;
  }
  EXPECT_FALSE(app_data_dir("dev.tolva.t", env_of({})));
  EXPECT_FALSE(app_data_dir("dev.tolva.t", env_of({{"HOME", "relative"}})));
}

}  // namespace
}  // namespace tolva
