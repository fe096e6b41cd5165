#include "lib/connectors/oauth_sign_in.hpp"

#include <thread>
#include <variant>

#include "lib/connectors/http_transport.hpp"
#include "lib/connectors/mcp_client.hpp"
#include "lib/connectors/oauth_loopback.hpp"
#include "lib/platform/http_client.hpp"
#include "lib/platform/process.hpp"

namespace tolva {

namespace {

// Asks the server without a token; a protected one answers 401 with where to sign in.
Result<std::optional<std::string>> challenge_of(const McpServerConfig& config,
                                                std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = "POST";
  request.url = config.url;
  for (const auto& [name, value] : config.headers) {
    if (!HttpTransport::reserved_header(name)) request.headers.emplace_back(name, value);
  }
  request.headers.emplace_back("Content-Type", "application/json");
  request.headers.emplace_back("Accept", "application/json, text/event-stream");
  request.body = compact_text(Json{{"id", 1},
                                   {"jsonrpc", "2.0"},
                                   {"method", "initialize"},
                                   {"params", mcp_initialize_params()}});
  request.timeout = timeout;
  request.max_body = 64 * 1024;
  std::optional<std::string> challenge;
  long status = 0;
  // Only the head matters; the body of an event stream is not waited for.
  auto head = http_stream(
      request,
      [&](const HttpHead& h) -> Status {
        status = h.status;
        challenge = h.header("www-authenticate");
        return fail("enough");
      },
      [](std::string_view) -> Status { return {}; });
  if (status == 0) return fail("could not reach MCP server at " + config.url + ": " + head.error());
  if (status != 401) return std::optional<std::string>();
  return challenge ? challenge : std::optional<std::string>(std::string());
}

}  // namespace

std::string oauth_item(const std::string& connector) {
  return "mcp-oauth:" + connector;
}

Status open_in_browser(const std::string& url) {
  SpawnSpec spec{"xdg-open", {url}, {}, StdioMode::Null, StdioMode::Null, StdioMode::Null, true};
  auto started = spawn(spec);
  if (auto* error = std::get_if<SpawnError>(&started)) {
    return fail("could not open the browser: " + error->text);
  }
  // Some handlers stay until the browser closes; they are reaped on a thread of their own.
  std::thread([child = std::move(std::get<ChildProcess>(started))]() mutable {
    (void)child.wait();
  }).detach();
  return {};
}

Status sign_in(const std::string& name, const McpServerConfig& config, CredentialStore& store,
               const SignInOptions& options) {
  if (!config.remote()) return fail("only a remote connector signs in");
  TRY(HttpTransport::check_url(config.url));
  auto challenge = TRY(challenge_of(config, options.request_timeout));
  if (!challenge) return fail("this server does not ask Tolva to sign in");
  auto server = TRY(discover_auth_server(config.url, *challenge, options.request_timeout));
  auto redirect = TRY(LoopbackRedirect::open());
  auto client_id = TRY(register_client(server, redirect->redirect_uri(), options.request_timeout));
  Pkce pkce = make_pkce();
  std::string state = random_token();
  TRY(options.open_browser(
      authorization_url(server, client_id, redirect->redirect_uri(), pkce, state)));
  auto answer = TRY(redirect->wait(options.user_wait));
  if (answer["state"] != state) return fail("the sign-in came back for another request");
  if (auto error = answer.find("error"); error != answer.end()) {
    return fail("the sign-in server said: " + error->second);
  }
  if (answer["code"].empty()) return fail("the sign-in server sent no code");
  auto tokens = TRY(exchange_code(server, client_id, redirect->redirect_uri(), answer["code"],
                                  pkce.verifier, options.now_ms(), options.request_timeout));
  return store.set(oauth_item(name), compact_text(to_json(tokens)));
}

Status sign_out(const std::string& name, CredentialStore& store) {
  return store.remove(oauth_item(name));
}

std::optional<OAuthTokens> stored_tokens(const std::string& name, const std::string& url,
                                         CredentialStore& store) {
  auto text = store.get(oauth_item(name));
  if (!text || !*text) return std::nullopt;
  auto tokens = tokens_from_json(**text);
  auto trimmed = [](std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  if (!tokens || trimmed(tokens->resource) != trimmed(url)) return std::nullopt;
  return tokens;
}

Result<std::optional<std::string>> access_token(const std::string& name, const std::string& url,
                                                CredentialStore& store, std::int64_t now_ms,
                                                bool force, std::chrono::milliseconds timeout) {
  auto tokens = stored_tokens(name, url, store);
  if (!tokens) return std::optional<std::string>();
  // A token that runs out within half a minute is refreshed now rather than refused mid-call.
  bool expired = tokens->expires_at_ms != 0 && tokens->expires_at_ms - 30000 <= now_ms;
  if (!force && !expired) return std::optional<std::string>(tokens->access_token);
  auto fresh = TRY(refresh_tokens(*tokens, now_ms, timeout));
  TRY(store.set(oauth_item(name), compact_text(to_json(fresh))));
  return std::optional<std::string>(fresh.access_token);
}

}  // namespace tolva
