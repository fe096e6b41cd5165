/*
 * Checks how append_tools copies a connector's listing into a reply under ToolLimits, and how JSON
 * values are counted before parsing. The output array and its running byte count belong to the
 * caller and pass from call to call, which lets one reply limit span several connectors. Tools
 * over a limit are left out, whereas long descriptions are shortened and unusable optional parts
 * do not come along.
 */
#include <gtest/gtest.h>

#include "lib/connectors/json_size.hpp"
#include "lib/connectors/tool_limits.hpp"

namespace tolva {
namespace {

// A name that is null in the listing is spelled "null" to fit a list of strings. Each listed tool
// must have a "name" member, as operator[] on const JSON cannot add a missing one.
std::vector<std::string> names(const OrderedJson& listed) {
  std::vector<std::string> out;
  for (const auto& tool : listed) out.push_back(tool["name"].is_string() ? tool["name"] : "null");
  return out;
}

TEST(ToolLimits, EachPartOfAListingIsBounded) {
  // Limits are low so that short inputs reach them, except reply_bytes: at 1 MiB it never decides
  // a case here.
  ToolLimits small;
  small.tools_per_connector = 3;
  small.name_bytes = 8;
  small.description_bytes = 10;
  small.schema_bytes = 40;
  small.schema_depth = 3;
  small.reply_bytes = 1 << 20;
  // Four objects deep against a limit of three, but only 20 bytes long, so depth alone rules it
  // out and not the 40-byte schema limit.
  const Json deep = Json::parse(R"({"a":{"b":{"c":{}}}})");
  struct Case {
    const char* what;
    Json tools;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"within every limit", Json::parse(R"([{"name":"a"},{"name":"b"}])"), {"a", "b"}},
      {"more tools than allowed",
       Json::parse(R"([{"name":"a"},{"name":"b"},{"name":"c"},{"name":"d"}])"),
       {"a", "b", "c"}},
      {"name at the limit and over it",
       Json::parse(R"([{"name":"12345678"},{"name":"123456789"}])"),
       {"12345678"}},
      {"a left-out tool does not count",
       Json::parse(R"([{"name":"123456789"},{"name":"a"},{"name":"b"},{"name":"c"}])"),
       {"a", "b", "c"}},
      {"schema too large",
       Json{{{"name", "big"}, {"inputSchema", {{"description", std::string(60, 'x')}}}},
            {{"name", "ok"}, {"inputSchema", {{"type", "object"}}}}},
       {"ok"}},
      {"schema too deep",
       Json{{{"name", "deep"}, {"inputSchema", deep}}, {{"name", "ok"}}},
       {"ok"}},
      {"not a tool object, or a name that is no text",
       Json::parse(R"([1,{"name":5}])"),
       {"null", "null"}},
      {"not a list at all", Json::parse(R"({"name":"a"})"), {}},
  };
  for (const auto& c : cases) {
    OrderedJson out = OrderedJson::array();
    // Starts with the two brackets of an empty array; each tool kept then adds its text and one
    // comma.
    std::size_t bytes = 2;
    append_tools(out, "svc", c.tools, small, bytes);
    EXPECT_EQ(names(out), c.kept) << c.what;
    // Counted from above: one separator more than the list has.
    EXPECT_EQ(bytes, out.empty() ? 2 : compact_text(out).size() + 1) << c.what;
    for (const auto& tool : out) EXPECT_EQ(tool["server"], "svc") << c.what;
  }
}

TEST(ToolLimits, DescriptionsAreCutWholeCharactersAndNonTextDropped) {
  ToolLimits limits;
  limits.description_bytes = 10;
  struct Case {
    Json description;
    OrderedJson shown;
  };
  // The ellipsis takes three bytes, leaving seven of the ten for text. "aééé" is exactly seven;
  // after "aaéé", six bytes, another "é" would make eight, so that result is only nine bytes long.
  // A description that is no text comes out as null.
  const Case cases[] = {
      {"short", "short"},
      {"exactly10b", "exactly10b"},
      {"longer than ten", "longer …"},
      // "é" is two bytes: the cut never leaves half of one.
      {"aéééééé", "aééé…"},
      {"aaéééééé", "aaéé…"},
      {Json::object({{"x", 1}}), nullptr},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    OrderedJson out = OrderedJson::array();
    std::size_t bytes = 0;
    append_tools(out, "svc", Json::array({{{"name", "t"}, {"description", c.description}}}), limits,
                 bytes);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["description"], c.shown) << c.description.dump();
    if (out[0]["description"].is_string()) {
      EXPECT_LE(out[0]["description"].get<std::string>().size(), 10u);
    }
  }
}

TEST(ToolLimits, OnlyKnownBehaviourHintsComeAlong) {
  struct Case {
    Json annotations;
    OrderedJson shown;  // null: no "annotations" member at all
  };
  // Hints must be real booleans and the title a text: "yes" is dropped while the title beside it
  // stays. If nothing usable is left, the member is omitted and not left empty.
  const Case cases[] = {
      {{{"readOnlyHint", true}}, {{"readOnlyHint", true}}},
      {{{"destructiveHint", true}, {"idempotentHint", false}, {"openWorldHint", true}},
       {{"destructiveHint", true}, {"idempotentHint", false}, {"openWorldHint", true}}},
      {{{"title", "Weather"}, {"readOnlyHint", "yes"}, {"other", 1}}, {{"title", "Weather"}}},
      {{{"readOnlyHint", "true"}}, nullptr},
      {"read-only", nullptr},
  };
  for (const auto& c : cases) {
    OrderedJson out = OrderedJson::array();
    std::size_t bytes = 2;
    append_tools(out, "svc", Json::array({{{"name", "t"}, {"annotations", c.annotations}}}), {},
                 bytes);
    ASSERT_EQ(out.size(), 1u);
    if (c.shown.is_null()) {
      EXPECT_FALSE(out[0].contains("annotations")) << c.annotations.dump();
    } else {
      EXPECT_EQ(out[0]["annotations"], c.shown) << c.annotations.dump();
    }
  }
}

TEST(ToolLimits, TheReplyToThePageStopsGrowingAtItsLimit) {
  ToolLimits limits;
  limits.reply_bytes = 200;
  Json tools = Json::array();
  for (int i = 0; i < 20; ++i) tools.push_back({{"name", "tool" + std::to_string(i)}});
  OrderedJson out = OrderedJson::array();
  std::size_t bytes = 2;
  append_tools(out, "first", tools, limits, bytes);
  // Continues with the same array and count, so the 200 bytes cover both connectors together.
  append_tools(out, "second", tools, limits, bytes);
  EXPECT_GT(out.size(), 0u);
  EXPECT_LT(out.size(), 20u);
  EXPECT_LE(compact_text(out).size(), 200u);
  EXPECT_EQ(bytes, compact_text(out).size() + 1);
  // A smaller tool still fits after a larger one was left out.
  ToolLimits tight;
  // The raised name limit lets the 200-byte name through, so it fails only against the 150-byte
  // reply. Filling skips that tool and goes on to the next.
  tight.reply_bytes = 150;
  tight.name_bytes = 1000;
  OrderedJson some = OrderedJson::array();
  std::size_t used = 2;
  append_tools(some, "svc", Json::array({{{"name", std::string(200, 'x')}}, {{"name", "t"}}}),
               tight, used);
  ASSERT_EQ(some.size(), 1u);
  EXPECT_EQ(some[0]["name"], "t");
}

// The cases fit a count of one plus the opening brackets and commas outside strings: "[{},{},{}]"
// has four and two, making 7, which is over 6. The hundred commas make 102, over 100.
TEST(JsonValues, CountedOnTheTextBeforeParsing) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool within;
  };
  // Counted from above: "{}" counts 2, "[{},{}]" counts 5.
  const Case cases[] = {
      {"{}", 2, true},
      {"{}", 1, false},
      {"[{},{}]", 5, true},
      {"[{},{},{}]", 6, false},
      {R"({"a":"[,,,{{{"})", 2, true},  // inside a string
      {R"(["\",[[["])", 2, true},       // an escaped quote does not end the string
      {"[" + std::string(100, ',') + "]", 100, false},
  };
  for (const auto& c : cases) EXPECT_EQ(json_values_within(c.text, c.limit), c.within) << c.text;
}

}  // namespace
}  // namespace tolva
