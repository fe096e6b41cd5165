/*
 * Exercises OAuth sign-in for remote MCP connectors, from the pure helpers for challenge headers,
 * PKCE and form encoding up to a whole sign-in against a child server process. The fixture
 * supplies that server, an in-memory credential store and a settable clock, while a TestBrowser
 * plays the user by requesting the sign-in page on another thread. Tokens land in the store, and
 * connector calls, refreshes and sign-out then work from it. The last test needs no server: it
 * checks through the app's own calls that a stored sign-in goes when its connector is moved or
 * removed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "connector_fixtures.hpp"
#include "lib/base/atomic_file.hpp"
#include "lib/connectors/connection_check.hpp"
#include "lib/connectors/mcp_manager.hpp"
#include "lib/connectors/oauth_client.hpp"
#include "lib/connectors/oauth_pkce.hpp"
#include "lib/connectors/oauth_sign_in.hpp"
#include "lib/platform/http_client.hpp"
#include "remote_servers.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using namespace std::chrono_literals;
using testing::RemoteServer;

TEST(OAuthPieces, ChallengesWellKnownAddressesAndPkce) {
  struct Challenge {
    const char* header;
    std::optional<std::string> metadata;
  };
  const Challenge challenges[] = {
      {R"(Bearer resource_metadata="https://a.example/.well-known/oauth-protected-resource")",
       "https://a.example/.well-known/oauth-protected-resource"},
      {R"(Bearer realm="mcp", error="invalid_token", resource_metadata="https://a/x")",
       "https://a/x"},
      {"Bearer resource_metadata=https://a/y, realm=z", "https://a/y"},
      {R"(Bearer realm="mcp")", std::nullopt},
  };
  for (const auto& c : challenges)
    EXPECT_EQ(resource_metadata_url(c.header), c.metadata) << c.header;

  struct WellKnown {
    const char* url;
    const char* expected;
  };
  // The well-known segment goes between host and path, so /tenant/1 ends up behind it. A lone
  // trailing slash and a query string are dropped, while the port stays with the host.
  const WellKnown addresses[] = {
      {"https://a.example", "https://a.example/.well-known/oauth-authorization-server"},
      {"https://a.example/", "https://a.example/.well-known/oauth-authorization-server"},
      {"https://a.example/tenant/1",
       "https://a.example/.well-known/oauth-authorization-server/tenant/1"},
      {"http://127.0.0.1:9/auth?x=1",
       "http://127.0.0.1:9/.well-known/oauth-authorization-server/auth"},
  };
  for (const auto& a : addresses) {
    EXPECT_EQ(well_known_url(a.url, "oauth-authorization-server"), a.expected) << a.url;
  }

  // A known answer, worked out apart from this code.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mJ92K9xQ6Ww4GkcmpUIH3tG8bgIdCs"),
            "__IGaXSA2JySS2wg6LRArLi_KOxPhstI8w5IgaHtSeo");
  // Each sign-in needs a verifier of its own. Its 43 characters are what 32 bytes take in unpadded
  // base64url: 256 bits at 6 a character, rounded up.
  Pkce one = make_pkce(), two = make_pkce();
  EXPECT_EQ(one.verifier.size(), 43u);
  EXPECT_NE(one.verifier, two.verifier);
  EXPECT_EQ(one.challenge, pkce_challenge(one.verifier));

  // The map sorts by name, which fixes the order of the encoded pairs. A plus sign in a value must
  // become %2B, because decoding reads a bare plus as a space.
  std::map<std::string, std::string> fields = {
      {"redirect_uri", "http://127.0.0.1:5/callback"}, {"scope", "a b"}, {"state", "x+y/z=="}};
  EXPECT_EQ(form_encode(fields),
            "redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcallback&scope=a%20b&state=x%2By%2Fz%3D%3D");
  EXPECT_EQ(form_decode(form_encode(fields)), fields);
  // Decoding is lenient: a name without "=" gets an empty value, an empty name is kept, and the
  // later of two equal names wins, so "a" ends as "3" and not "1 2".
  EXPECT_EQ(form_decode("a=1+2&b&=c&a=3"),
            (std::map<std::string, std::string>{{"", "c"}, {"a", "3"}, {"b", ""}}));
}

// The browser of a test: it opens the sign-in page, which approves at once and redirects to the
// loopback address, and follows that redirect, on a thread of its own as a browser would.
class TestBrowser {
 public:
  // `edit` may change the page's address before it is opened.
  explicit TestBrowser(std::function<std::string(std::string)> edit = {})
      : edit_(std::move(edit)) {}
  // Waits for the request to finish. The future is not valid if no page was ever opened, and
  // waiting on it then would be undefined.
  ~TestBrowser() {
    if (visit_.valid()) visit_.wait();
  }
  std::function<Status(const std::string&)> opener() {
    // Captures `this`, so the browser must outlive any sign-in that uses its opener.
    return [this](const std::string& url) -> Status {
      // Kept as sign_in gave it, before any edit, so a test can inspect the original query.
      opened_ = url;
      std::string address = edit_ ? edit_(url) : url;
      // The opener returns at once and leaves the request running beside sign_in. The address is
      // captured by value because the local is gone by then, and the response is ignored: tests
      // judge the outcome by what sign_in returns.
      visit_ = std::async(std::launch::async, [address] {
        HttpRequest request;
        request.url = address;
        request.timeout = 20s;
        (void)http_request(request);
      });
      return {};
    };
  }
  const std::string& opened() const { return opened_; }

 private:
  std::function<std::string(std::string)> edit_;
  std::string opened_;
  std::future<void> visit_;
};

class OAuthSignIn : public ::testing::Test {
 protected:
  // Built anew on each call from the port the server reported, so it means something only once
  // server.ready() holds.
  McpServerConfig config() const {
    return McpServerConfig{"", {}, {}, true, server.url("/mcp"), {}};
  }
  // The result refers to the browser and to this fixture, so both must outlive its use. The clock
  // lambda reads `now` at each call, so moving time means changing that field.
  SignInOptions options(TestBrowser& browser) {
    SignInOptions o;
    o.open_browser = browser.opener();
    o.now_ms = [this] { return now; };
    o.user_wait = 20s;
    return o;
  }
  // An unreachable server is recorded as a failure and yields an empty array, so there is no body
  // to parse in that case.
  Json log() {
    auto response = http_get(server.url("/log"), 5s);
    EXPECT_TRUE(response.ok());
    return response ? Json::parse(response->body) : Json::array();
  }

  RemoteServer server{RemoteServer::Script{"tests/stand-ins/oauth/server.mjs", {}}};
  testing::MemoryCredentials store;
  // Milliseconds, and fixed, so that expiry times can be compared exactly.
  std::int64_t now = 1'700'000'000'000;
};

TEST_F(OAuthSignIn, SignsInThroughTheLoopbackRedirectAndTheTokenReachesTheServer) {
  ASSERT_TRUE(server.ready());
  TestBrowser browser;
  auto signed_in = sign_in("docs", config(), store, options(browser));
  ASSERT_TRUE(signed_in.ok()) << signed_in.error();

  // The page asked for the code with PKCE S256 and the resource indicator.
  auto query = form_decode(browser.opened().substr(browser.opened().find('?') + 1));
  EXPECT_EQ(query["response_type"], "code");
  EXPECT_EQ(query["code_challenge_method"], "S256");
  // A SHA-256 digest is 32 bytes, which again makes 43 characters of unpadded base64url.
  EXPECT_EQ(query["code_challenge"].size(), 43u);
  EXPECT_EQ(query["resource"], server.url("/mcp"));
  EXPECT_EQ(query["scope"], "tools");
  EXPECT_TRUE(query["redirect_uri"].starts_with("http://127.0.0.1:"));
  EXPECT_FALSE(query["state"].empty());

  auto tokens = stored_tokens("docs", config().url, store);
  ASSERT_TRUE(tokens.has_value());
  EXPECT_FALSE(tokens->refresh_token.empty());
  // The store holds an absolute time: 3600 s is 3'600'000 ms, giving 1'700'003'600'000.
  EXPECT_EQ(tokens->expires_at_ms, now + 3600 * 1000);
  // The server was asked once without a token, then issued this one.
  EXPECT_EQ(log()[1]["issued"], tokens->access_token);

  testing::TempDir dir;
  auto path = mcp_config_path(dir.path());
  McpServerEntry entry{"docs", "", {}, {}, true, {}};
  entry.url = config().url;
  ASSERT_TRUE(save_servers(path, {entry}).ok());
  McpManager manager;
  // The manager reads the same store and clock that the sign-in used; the saved entry itself
  // carries no token.
  manager.use_credentials(&store, [this] { return now; });
  OrderedJson tools = manager.list_all_tools(path);
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0]["name"], "whoami");
  auto called = manager.call(path, "docs", "whoami", Json::object());
  ASSERT_TRUE(called.ok()) << called.error();
  EXPECT_EQ(*called, "signed in");
  // Every message to the server since the sign-in carried the token; the file never holds it.
  Json seen = log();
  // Entries 0 and 1 belong to the sign-in itself, so the check starts at index 2. Requiring more
  // than two keeps the slice from being empty.
  ASSERT_GT(seen.size(), 2u);
  for (const auto& line : std::vector<Json>(seen.begin() + 2, seen.end())) {
    if (line.contains("mcp")) {
      EXPECT_EQ(line["token"], tokens->access_token) << line.dump();
    }
  }
  EXPECT_EQ(read_file(path)->find(tokens->access_token), std::string::npos);

  // The connection check of a signed-in entry goes with its token.
  auto token = [&] { return std::optional<std::string>(tokens->access_token); };
  auto checked = test_server(path, entry, 10s, token);
  ASSERT_TRUE(checked.ok) << checked.error.value_or("");
  EXPECT_EQ(checked.tools, std::vector<std::string>{"whoami"});
  // The same entry fails without the token callback, which shows that the token made the
  // difference above.
  EXPECT_FALSE(test_server(path, entry, 10s).ok);

  // Signed out, the server refuses the connector again.
  ASSERT_TRUE(sign_out("docs", store).ok());
  EXPECT_FALSE(stored_tokens("docs", config().url, store).has_value());
  // Drops what was started while signed in, so the next call has to connect afresh without a
  // token.
  manager.stop_all();
  auto refused = manager.call(path, "docs", "whoami", Json::object());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "MCP server needs you to sign in (401)");
}

TEST_F(OAuthSignIn, AnExpiredTokenIsRefreshedAndKept) {
  ASSERT_TRUE(server.ready());
  TestBrowser browser;
  ASSERT_TRUE(sign_in("docs", config(), store, options(browser)).ok());
  // A copy from before any refresh; its refresh token is tried again at the end.
  auto first = *stored_tokens("docs", config().url, store);

  struct Case {
    const char* what;
    std::int64_t later_ms;
    bool force;
    bool refreshed;
  };
  // Times count from the fixed clock and the first token lasts 3600 s. After 60 s it has 59
  // minutes left and is reused; at 3590 s only 10 s remain, so it is replaced early. The last case
  // forces a refresh of a token that has not expired. Each case starts from the token the previous
  // one left.
  const Case cases[] = {
      {"still valid", 60'000, false, false},
      {"within half a minute of its end", 3600'000 - 10'000, false, true},
      {"refused by the server", 0, true, true},
  };
  std::string current = first.access_token;
  for (const auto& c : cases) {
    auto token = access_token("docs", config().url, store, now + c.later_ms, c.force, 10s);
    ASSERT_TRUE(token.ok()) << c.what << ": " << token.error();
    ASSERT_TRUE(token->has_value()) << c.what;
    // The outer layer tells failure and the inner one whether there is a token at all, hence two
    // dereferences.
    EXPECT_EQ(**token != current, c.refreshed) << c.what;
    // A new token must also be saved, or later calls would go on using the old one.
    EXPECT_EQ(stored_tokens("docs", config().url, store)->access_token, **token) << c.what;
    current = **token;
  }
  // Tokens given for another address are never sent to this one.
  EXPECT_FALSE(stored_tokens("docs", "http://127.0.0.1:1/mcp", store).has_value());
  // Having no token for an address is a success with an empty value, not an error.
  auto elsewhere = access_token("docs", "http://127.0.0.1:1/mcp", store, now, false, 10s);
  ASSERT_TRUE(elsewhere.ok());
  EXPECT_FALSE(elsewhere->has_value());
  // The rotated refresh token was kept: the old one is no longer accepted.
  EXPECT_NE(stored_tokens("docs", config().url, store)->refresh_token, first.refresh_token);
  EXPECT_FALSE(refresh_tokens(first, now, 10s).ok());
}

TEST_F(OAuthSignIn, RefusesWhatIsNotThisSignIn) {
  ASSERT_TRUE(server.ready());
  struct Case {
    const char* what;
    std::function<std::string(std::string)> edit;
    const char* error;
  };
  const Case cases[] = {
      {"a redirect for another request",
       [](std::string url) {
         // "state=" is six characters long, so this overwrites the first four of the value. The
         // redirect then returns a state that this sign_in did not send.
         auto at = url.find("state=");
         return url.replace(at + 6, 4, "XXXX");
       },
       "the sign-in came back for another request"},
      {"a page asked for another resource",
       [](std::string url) {
         // "resource=" is nine characters long, so the four replaced are the "http" of the real
         // value, and its remainder trails behind the new text. Here the server refuses, and its
         // error code must show up in the message.
         auto at = url.find("resource=");
         return url.replace(at + 9, 4, "http%3A%2F%2Fevil.example%2F");
       },
       "the sign-in server said: invalid_target"},
  };
  for (const auto& c : cases) {
    TestBrowser browser(c.edit);
    auto signed_in = sign_in("docs", config(), store, options(browser));
    ASSERT_FALSE(signed_in.ok()) << c.what;
    EXPECT_EQ(signed_in.error(), c.error) << c.what;
    // A failed sign-in must leave nothing behind in the store.
    EXPECT_FALSE(stored_tokens("docs", config().url, store).has_value()) << c.what;
  }

  // A server that asks for no sign-in is not signed in to.
  RemoteServer open_server("json");
  ASSERT_TRUE(open_server.ready());
  TestBrowser browser;
  auto needless = sign_in("open", McpServerConfig{"", {}, {}, true, open_server.url("/"), {}},
                          store, options(browser));
  ASSERT_FALSE(needless.ok());
  EXPECT_EQ(needless.error(), "this server does not ask Tolva to sign in");
  // The missing challenge is noticed before any page is opened for the user.
  EXPECT_TRUE(browser.opened().empty());
}

TEST(OAuthTokensKept, ARemovedOrMovedRemoteConnectorTakesItsSignInWithIt) {
  // Declared before the app, which works on this same store, so that it is destroyed after it.
  testing::MemoryCredentials store;
  testing::TestApp t{store};
  auto remote = [](const char* id, const char* url) {
    return Json{{"id", id}, {"url", url}, {"command", ""}};
  };
  OAuthTokens tokens;
  tokens.access_token = "at";
  struct Case {
    const char* what;
    Json servers;
    bool kept;
  };
  const Case cases[] = {
      {"saved unchanged", Json::array({remote("docs", "https://a.example/mcp")}), true},
      {"moved to another address", Json::array({remote("docs", "https://b.example/mcp")}), false},
      {"removed", Json::array(), false},
  };
  for (const auto& c : cases) {
    // Every case starts from the same saved connector and token, since an earlier case may have
    // removed both.
    ASSERT_TRUE(t.call("mcp_set_servers",
                       {{"servers", Json::array({remote("docs", "https://a.example/mcp")})}})
                    .ok());
    tokens.resource = "https://a.example/mcp";
    ASSERT_TRUE(store.set(oauth_item("docs"), compact_text(to_json(tokens))).ok());
    auto listed = t.call("mcp_get_servers");
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ((*listed)[0]["signedIn"], true) << c.what;
    // Searching with the quotes matches the token as a whole JSON string and not the letters "at"
    // inside some word.
    EXPECT_EQ(listed->dump().find("\"at\""), std::string::npos) << "the token reached the page";

    ASSERT_TRUE(t.call("mcp_set_servers", {{"servers", c.servers}}).ok()) << c.what;
    // Reads the item directly: stored_tokens finds nothing for another address, so it would hide a
    // token left behind by a move.
    EXPECT_EQ(store.get(oauth_item("docs"))->has_value(), c.kept) << c.what;
  }
}

}  // namespace
}  // namespace tolva
