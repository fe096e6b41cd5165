#include <gtest/gtest.h>

#include "lib/base/json_depth.hpp"
#include "lib/base/json_record.hpp"

namespace tolva {
namespace {

TEST(JsonDepth, CountsNestingOutsideStringsOnly) {
  struct Case {
    std::string text;
    int limit;
    bool within;
  };
  const Case cases[] = {
      {"1", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {"[[]]", 1, false},
      {R"({"a":[{"b":1}]})", 3, true},
      {R"({"a":[{"b":1}]})", 2, false},
      {"[][][][]", 1, true},  // siblings do not add up
      {R"(["[[[[", "{{{{"])", 1, true},
      {R"(["\"[[[["])", 1, true},     // an escaped quote does not end the string
      {R"(["\\", [[]]])", 2, false},  // an escaped backslash does
      {"]]]][[", 2, true},            // stray closers do not lower the count below zero
      {std::string(100000, '[') + std::string(100000, ']'), kJsonDepthLimit, false},
      {std::string(128, '[') + std::string(128, ']'), kJsonDepthLimit, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(json_depth_within(c.text, c.limit), c.within);
  }
}

TEST(JsonDepth, ParseRefusesDeepDocumentsWithAClearError) {
  auto deep = parse_json(std::string(129, '[') + std::string(129, ']'));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "JSON nested deeper than 128 levels");
  auto at_limit = parse_json(std::string(128, '[') + std::string(128, ']'));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
}

}  // namespace
}  // namespace tolva
