// Every input from outside has a bound; each case here is one step past one of them.
#include <gtest/gtest.h>

#include "control-plane/org_policy.hpp"
#include "control-plane/query_string.hpp"
#include "control-plane/random_id.hpp"
#include "control-plane/signed_text.hpp"
#include "service_fixture.hpp"

namespace tolva::cp {
namespace {

using testing::kStartMs;
using Json = nlohmann::json;

// Keeps one flat log of calls, so a test can check both which kind of answer was given and in what
// order its parts came. Stream data is stored as it is, while a whole answer and a stream's start
// are stored as a word and the status.
struct RecordingReply : Reply {
  std::vector<std::string> steps;
  void whole(HttpResponse r) override { steps.push_back("whole " + std::to_string(r.status)); }
  void begin_stream(unsigned status, std::string) override {
    steps.push_back("begin " + std::to_string(status));
  }
  void write(std::string data) override { steps.push_back(data); }
  void end() override { steps.push_back("end"); }
};

// Parsing on arrival makes a malformed message throw inside the test instead of being compared as
// text later.
struct FakeLink : NodeLink {
  std::vector<Json> sent;
  void send(std::string text) override { sent.push_back(Json::parse(text)); }
  void close() override {}
};

// Member order matters here: registering the device uses both the service and the key, so those
// two must be declared before the id.
class Limits : public ::testing::Test {
 protected:
  testing::ServiceFixture f;
  testing::TestKey key{5};
  std::string id = f.register_device(key);
  std::uint64_t ts = kStartMs;

  // Signs over the purpose, the device id and the timestamp. The timestamp goes up before each
  // request, so a status that a test sees cannot stem from a repeated one.
  unsigned publish(const Json& tmpl) {
    ++ts;
    Json body = {{"deviceId", id},
                 {"timestamp", ts},
                 {"signature", key.sign(signed_text(kTemplatePurpose, id, ts))},
                 {"template", tmpl}};
    return f.call("POST", "/v1/templates", body.dump()).status;
  }
};

TEST_F(Limits, TemplatesAreBounded) {
  Json ok = {{"name", "Helper"},
             {"persona", "You help."},
             {"tools", nullptr},
             {"schedules", Json::array()}};
  // Works on a copy of the good template, so each case built with it differs from an accepted one
  // in a single member.
  auto with = [&](const char* key, Json value) {
    Json t = ok;
    t[key] = std::move(value);
    return t;
  };
  Json many_tools = Json::array(), many_schedules = Json::array();
  // The entries of both lists are valid in themselves, which leaves their number as the reason for
  // refusal.
  for (int i = 0; i < 65; ++i) many_tools.push_back("tool" + std::to_string(i));
  for (int i = 0; i < 17; ++i) many_schedules.push_back({{"prompt", "p"}, {"everyMinutes", 5}});
  const std::pair<const char*, Json> cases[] = {
      {"a name of 121 bytes", with("name", std::string(121, 'n'))},
      {"an empty name", with("name", "")},
      {"a persona over 16 KiB", with("persona", std::string(16 * 1024 + 1, 'p'))},
      {"a description over 500 bytes", with("description", std::string(501, 'd'))},
      {"65 tools", with("tools", many_tools)},
      {"a tool that is not a name", with("tools", Json::array({1}))},
      {"17 schedules", with("schedules", many_schedules)},
      {"a schedule without a time", with("schedules", Json::array({{{"prompt", "p"}}}))},
      {"a prompt over 4 KiB",
       with("schedules", Json::array({{{"prompt", std::string(4097, 'p')}, {"atMs", 1}}}))},
      {"not an object", Json::array()},
  };
  for (const auto& [name, tmpl] : cases) EXPECT_EQ(publish(tmpl), 400u) << name;
  // The accepted side of the bound: 120 bytes pass where 121 were refused, so the limit includes
  // its own value.
  EXPECT_EQ(publish(with("name", std::string(120, 'n'))), 201u);
  EXPECT_EQ(publish(with("tools", Json::array({"calculator"}))), 201u);
}

// The template has neither tools nor schedules and is still accepted, so both members are
// optional. The same name is published each time, so names need not be unique within a device.
TEST_F(Limits, ADeviceMayPublishAHundredTemplates) {
  Json t = {{"name", "T"}, {"persona", "p"}};
  // Stops at the first failure, since the 429 below means something only after exactly 100
  // successes.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(publish(t), 201u) << i;
  EXPECT_EQ(publish(t), 429u);
  // Counting the list shows that the refused publication was not stored.
  auto listed = Json::parse(f.call("GET", "/v1/templates").body);
  EXPECT_EQ(listed["templates"].size(), 100u);
}

// The signature "s" stands in bodies that must give 400 and not 401: a request is turned down for
// its form before a signature verdict is given.
TEST_F(Limits, BodiesIdsAndQueriesAreBounded) {
  const struct {
    const char* name;
    const char* method;
    std::string target;
    std::string body;
    unsigned status;
  } cases[] = {
      {"a body nested 17 deep", "POST", "/v1/orgs/join",
       std::string(17, '[') + std::string(17, ']'), 400},
      {"a device id of 129 bytes", "POST", "/v1/orgs/join",
       Json{{"deviceId", std::string(129, 'd')},
            {"joinCode", "c"},
            {"timestamp", 1},
            {"signature", "s"}}
           .dump(),
       400},
      {"a join code of 257 bytes", "POST", "/v1/orgs/join",
       Json{{"deviceId", id},
            {"joinCode", std::string(257, 'c')},
            {"timestamp", 1},
            {"signature", "s"}}
           .dump(),
       400},
      {"a policy for a device id of 129 bytes", "GET",
       "/v1/devices/" + std::string(129, 'd') + "/policy", "", 400},
      {"a badly encoded device id", "GET", "/v1/devices/%zz/policy", "", 400},
      {"templates for a device id of 129 bytes", "GET",
       "/v1/templates?deviceId=" + std::string(129, 'd'), "", 400},
      {"a platform of 257 bytes", "POST", "/v1/devices/register",
       Json{{"publicKey", key.public_text()}, {"platform", std::string(257, 'p')}}.dump(), 400},
      {"a heartbeat timestamp as text", "POST", "/v1/devices/heartbeat",
       Json{{"deviceId", id},
            {"timestamp", "1"},
            {"capabilities", {{"memoryBytes", 1}, {"modelsCached", Json::array()}}},
            {"contribution", Json::object()},
            {"signature", "s"}}
           .dump(),
       400},
      {"contribution settings of the wrong type", "POST", "/v1/devices/heartbeat",
       Json{{"deviceId", id},
            {"timestamp", 1},
            {"capabilities", {{"memoryBytes", 1}, {"modelsCached", Json::array()}}},
            {"contribution", {{"shareCompute", "yes"}}},
            {"signature", "s"}}
           .dump(),
       400},
  };
  for (const auto& c : cases)
    EXPECT_EQ(f.call(c.method, c.target, c.body).status, c.status) << c.name;
}

TEST_F(Limits, RequestsPerAddressAreRateLimited) {
  testing::ServiceFixture g;
  // Three requests may come at once, and tokens then return at 60 a minute.
  RateLimiter tight(g.clock, RateLimit{3, 60});
  // Shares the storage, dispatcher and metrics of the fixture and swaps in the tight limiter, so
  // the limit is the only thing that differs.
  Service limited{*g.storage, g.dispatcher, g.metrics, tight, tight, g.clock};
  auto status = [&](const std::string& remote) {
    HttpRequest r{"GET", "/v1/templates", "", "", "", remote};
    // The result is dereferenced at once and no reply object is passed, so this helper suits only
    // requests that are answered immediately.
    return route_request(limited, r, nullptr)->status;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(status("10.0.0.1"), 200u);
  EXPECT_EQ(status("10.0.0.1"), 429u);
  EXPECT_EQ(status("10.0.0.2"), 200u) << "another address has its own bucket";
  // The clock counts milliseconds, so 1000 of them at 60 a minute give back one token: the next
  // request passes and the one after it is refused.
  g.now += 1000;  // one a second comes back
  EXPECT_EQ(status("10.0.0.1"), 200u);
  EXPECT_EQ(status("10.0.0.1"), 429u);
  // The metrics stay readable to a scraper however busy its address is.
  HttpRequest metrics{"GET", "/metrics", "", "", "", "10.0.0.1"};
  EXPECT_EQ(route_request(limited, metrics, nullptr)->status, 200u);
}

TEST_F(Limits, EachDeviceAndEachConsumerKeyHasItsOwnBucket) {
  // The service keeps plain pointers to these two local limiters, so no request may go through the
  // fixture's service once this test body has ended.
  RateLimiter devices(f.clock, RateLimit{2, 60});
  RateLimiter keys(f.clock, RateLimit{2, 60});
  f.service.device_limit = &devices;
  f.service.key_limit = &keys;
  testing::TestKey other_key{6};
  auto other = f.register_device(other_key);
  // Signer and device are separate arguments so that one device's key can sign for another's id,
  // which is how the forged case is made.
  auto publish_as = [&](const testing::TestKey& signer, const std::string& device) {
    ++ts;
    Json body = {{"deviceId", device},
                 {"timestamp", ts},
                 {"signature", signer.sign(signed_text(kTemplatePurpose, device, ts))},
                 {"template", {{"name", "T"}, {"persona", "p"}, {"schedules", Json::array()}}}};
    return f.call("POST", "/v1/templates", body.dump()).status;
  };
  // A forged signature takes nothing from the device's bucket.
  EXPECT_EQ(publish_as(other_key, id), 401u);
  // Two tokens are there and two requests spend them. Had the forged request above taken one, the
  // second of these would already get 429.
  EXPECT_EQ(publish_as(key, id), 201u);
  EXPECT_EQ(publish_as(key, id), 201u);
  EXPECT_EQ(publish_as(key, id), 429u);
  EXPECT_EQ(publish_as(other_key, other), 201u) << "another device has its own bucket";
  f.now += 1000;
  // The refused request left no mark: the next timestamp passes once a token is back.
  EXPECT_EQ(publish_as(key, id), 201u);

  // Storage is given the SHA-256 of a consumer key while the request carries the key itself, so
  // the hash here must be made from the same text that is sent below.
  ASSERT_TRUE(f.storage->add_key(sha256_hex("key_a"), id, 1));
  ASSERT_TRUE(f.storage->add_key(sha256_hex("key_b"), id, 1));
  auto models = [&](const std::string& consumer_key) {
    return f.call("GET", "/v1/models", "", "Bearer " + consumer_key);
  };
  EXPECT_EQ(models("unknown").status, 401u);
  EXPECT_EQ(models("key_a").status, 200u);
  EXPECT_EQ(models("key_a").status, 200u);
  auto refused = models("key_a");
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(Json::parse(refused.body)["error"]["type"], "rate_limit_error");
  EXPECT_EQ(models("key_b").status, 200u) << "another key of the same account has its own";
}

TEST(RateLimiter, AFloodOfNewAddressesDoesNotGrowTheTable) {
  std::uint64_t now = 0;
  // The last argument caps the table at three buckets.
  RateLimiter limiter([&] { return now; }, RateLimit{2, 60}, 3);
  for (auto a : {"a", "b", "c"}) EXPECT_TRUE(limiter.allow(a));
  // Each of the three buckets has spent one of its two tokens. Dropping one would forget that use,
  // so the newcomer is refused instead.
  EXPECT_FALSE(limiter.allow("d")) << "no bucket is full yet";
  // A minute at 60 tokens a minute refills every bucket to its top of two. A full bucket behaves
  // like a new one, so removing it loses nothing.
  now += 60000;
  EXPECT_TRUE(limiter.allow("d")) << "full buckets make room";
}

// An empty object passes, so no member is required, and the quality tier may be text or a number.
// The case spelled "modelAllowList" is refused although its value is well formed: an unknown
// member is an error, so a misspelled rule cannot be silently ignored.
TEST(OrgPolicy, PolicyFilesAreCheckedMemberByMember) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"allowPublicMesh":false,"allowProviderAccounts":true,"modelAllowlist":["a"],"regionPin":"eu","maxQualityTier":"high"})",
       true},
      {R"({"maxQualityTier":3})", true},
      {R"({})", true},
      {R"({"allowPublicMesh":"no"})", false},
      {R"({"modelAllowlist":"a"})", false},
      {R"({"modelAllowList":["a"]})", false},
      {R"({"regionPin":7})", false},
      {R"([])", false},
  };
  for (const auto& [text, ok] : cases)
    EXPECT_EQ(read_org_policy(Json::parse(text)).ok(), ok) << text;
  Json many = Json::array();
  // The same name is repeated, so the bound applies to the number of entries and not to distinct
  // models.
  for (int i = 0; i < 65; ++i) many.push_back("m");
  EXPECT_FALSE(read_org_policy({{"modelAllowlist", many}}));
}

TEST(QueryString, ValuesAreDecodedAndBadEscapesRefused) {
  EXPECT_EQ(query_value("deviceId=d1&timestamp=5&signature=a%2Db", "signature"), "a-b");
  // When a name occurs twice, the first value wins.
  EXPECT_EQ(query_value("a=1&a=2", "a"), "1");
  EXPECT_EQ(query_value("a=x+y", "a"), "x y");
  EXPECT_EQ(query_value("a=1", "b"), std::nullopt);
  // A cut-off escape, and below it one with a non-hex digit, give nullopt just as a missing name
  // does, so a caller cannot tell these apart.
  EXPECT_EQ(query_value("a=%4", "a"), std::nullopt);
  EXPECT_EQ(query_value("a=%g0", "a"), std::nullopt);
  EXPECT_EQ(collapse_slashes("//v1//devices/register"), "/v1/devices/register");
  EXPECT_EQ(collapse_slashes("/v1/node/ws"), "/v1/node/ws");
  EXPECT_EQ(parse_decimal("1767000000000"), 1767000000000u);
  // Only plain digits pass, without sign, fraction or leading space. The 17-digit text would fit
  // in 64 bits, so it is refused for its length and not for overflow.
  for (auto bad : {"", "-1", "1.5", "12345678901234567", " 1"})
    EXPECT_EQ(parse_decimal(bad), std::nullopt) << bad;
}

class ChatLimits : public Limits {
 protected:
  std::string consumer_key = "tcp_test";
  std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();

  // Sets up everything a chat needs to succeed: a known key, a heartbeat that shares compute and a
  // connected node serving "m". A refusal in these tests then comes from the request itself.
  void SetUp() override {
    ASSERT_TRUE(f.storage->add_key(sha256_hex(consumer_key), id, 1));
    ASSERT_TRUE(f.storage->store_heartbeat(
        {id, kStartMs, R"({"memoryBytes":1,"modelsCached":["m"]})", "{}", true, false}));
    f.dispatcher.attach(id, link, NodeOffer{{"m"}, true});
  }
  std::pair<unsigned, std::shared_ptr<RecordingReply>> chat(const Json& body) {
    auto reply = std::make_shared<RecordingReply>();
    HttpRequest r{"POST",      "/v1/chat/completions",   "",
                  body.dump(), "Bearer " + consumer_key, "127.0.0.1"};
    auto answer = route_request(f.service, r, reply);
    // A status of 0 means the route gave no immediate answer and will use the reply object later.
    return {answer ? answer->status : 0u, reply};
  }
};

TEST_F(ChatLimits, MessagesAndTokenCountsAreBounded) {
  Json messages = Json::array();
  for (int i = 0; i < 257; ++i) messages.push_back({{"role", "user"}, {"content", "x"}});
  const std::pair<const char*, Json> refused[] = {
      {"257 messages", {{"model", "m"}, {"messages", messages}}},
      {"no messages", {{"model", "m"}, {"messages", Json::array()}}},
      {"a message without content", {{"model", "m"}, {"messages", {{{"role", "user"}}}}}},
      {"a model id of 129 bytes",
       {{"model", std::string(129, 'm')}, {"messages", {{{"role", "user"}, {"content", "x"}}}}}},
      {"max_tokens of 0",
       {{"model", "m"}, {"max_tokens", 0}, {"messages", {{{"role", "user"}, {"content", "x"}}}}}},
      {"stream as text",
       {{"model", "m"}, {"stream", "yes"}, {"messages", {{{"role", "user"}, {"content", "x"}}}}}},
  };
  for (const auto& [name, body] : refused) EXPECT_EQ(chat(body).first, 400u) << name;
  // The refusals came before dispatch: the node got no job from any of them.
  EXPECT_TRUE(link->sent.empty());

  // Two things are adjusted here instead of refused: the excessive token count is lowered to
  // 32768, and the content given as a list of text parts reaches the node as the plain string
  // "hi".
  auto [status, reply] = chat(
      {{"model", "m"},
       {"stream", true},
       {"max_tokens", 1'000'000},
       {"messages",
        {{{"role", "user"}, {"content", Json::array({{{"type", "text"}, {"text", "hi"}}})}}}}});
  EXPECT_EQ(status, 0u) << "answered later";
  ASSERT_EQ(link->sent.size(), 1u);
  EXPECT_EQ(link->sent[0]["payload"]["maxTokens"], 32768);
  EXPECT_EQ(link->sent[0]["payload"]["messages"],
            Json::parse(R"([{"role":"user","content":"hi"}])"));
  // The node's messages name their job by this id, so it has to be read from what was sent.
  auto job = link->sent[0]["jobId"].get<std::string>();
  f.dispatcher.on_message(link.get(),
                          Json{{"type", "chunk"}, {"jobId", job}, {"delta", "a"}}.dump());
  f.dispatcher.on_message(
      link.get(), Json{{"type", "error"}, {"jobId", job}, {"message", "engine 503"}}.dump());
  ASSERT_EQ(reply->steps.size(), 4u);
  EXPECT_EQ(reply->steps[0], "begin 200");
  EXPECT_NE(reply->steps[1].find(R"("delta":{"role":"assistant","content":"a"})"),
            std::string::npos);
  // By now the 200 has gone out and the status can no longer change, so the failure travels as an
  // event inside the stream, followed by its end.
  EXPECT_EQ(reply->steps[2].rfind("event: error\ndata: ", 0), 0u);
  EXPECT_NE(reply->steps[2].find("engine 503"), std::string::npos);
  EXPECT_EQ(reply->steps[3], "end");
}

// The stream is begun only when the first chunk arrives. Until then the status is still open, so
// even a request with stream set gets a whole 502.
TEST_F(ChatLimits, AFailureBeforeAnyChunkIsAPlainErrorStatus) {
  auto [status, reply] = chat(
      {{"model", "m"}, {"stream", true}, {"messages", {{{"role", "user"}, {"content", "x"}}}}});
  ASSERT_EQ(link->sent.size(), 1u);
  f.dispatcher.on_message(
      link.get(),
      Json{{"type", "error"}, {"jobId", link->sent[0]["jobId"]}, {"message", "no"}}.dump());
  EXPECT_EQ(reply->steps, std::vector<std::string>{"whole 502"});
}

}  // namespace
}  // namespace tolva::cp
