/*
 * Signs in to a remote MCP server over OAuth with blocking requests, keeping no state of its own.
 * A sign-in runs discover_auth_server, register_client for a client id, authorization_url for the
 * browser, then exchange_code with the code that came back. The AuthServer found first feeds each
 * later step, and the redirect address and client id must stay the same throughout. Code exchange
 * and refresh share token_request, and their tokens carry the endpoint, client id and resource, so
 * refresh_tokens needs no new discovery.
 */
#include "lib/connectors/oauth_client.hpp"

#include <algorithm>

#include "lib/connectors/http_transport.hpp"
#include "lib/platform/http_client.hpp"

namespace tolva {

namespace {

constexpr std::uint64_t kMaxMetadata = 256 * 1024;

Result<Json> get_json(const std::string& url, std::chrono::milliseconds timeout) {
  TRY(HttpTransport::check_url(url));
  HttpRequest request;
  request.url = url;
  request.headers = {{"Accept", "application/json"}};
  request.timeout = timeout;
  request.max_body = kMaxMetadata;
  auto response = TRY(http_request(request));
  if (response.status() != 200) return fail(url + " answered " + response.head.status_text());
  // With exceptions off, malformed text parses to a discarded value, which is not an object, so
  // the one check below covers both bad JSON and JSON of another type.
  Json value = Json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return fail(url + " sent no JSON object");
  return value;
}

// Reads a missing member and one of another type alike as empty text, so callers need only test
// for empty.
std::string text_member(const Json& value, const char* key) {
  auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A token endpoint's answer (RFC 6749 section 5.1), or its error (section 5.2).
Result<OAuthTokens> token_request(const std::string& endpoint,
                                  const std::map<std::string, std::string>& form,
                                  std::int64_t now_ms, std::chrono::milliseconds timeout) {
  TRY(HttpTransport::check_url(endpoint));
  HttpRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Accept", "application/json"}};
  request.body = form_encode(form);
  request.timeout = timeout;
  request.max_body = kMaxMetadata;
  auto response = TRY(http_request(request));
  // The body is parsed before the status is looked at because a refusal can carry its reason in
  // JSON: a 400 with an "error" of "invalid_grant" is reported as the status text followed by ",
  // invalid_grant".
  Json value = Json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (response.status() != 200 || !value.is_object()) {
    std::string error = value.is_object() ? text_member(value, "error") : "";
    return fail("the sign-in server refused the token request (" + response.head.status_text() +
                (error.empty() ? "" : ", " + error) + ")");
  }
  OAuthTokens tokens;
  tokens.access_token = text_member(value, "access_token");
  if (tokens.access_token.empty()) return fail("the sign-in server sent no access token");
  std::string type = text_member(value, "token_type");
  // Token types compare without regard to case, so "Bearer" and "bearer" both pass; a missing type
  // reads as empty and is refused.
  std::transform(type.begin(), type.end(), type.begin(), ::tolower);
  if (type != "bearer") return fail("the sign-in server sent a token that is not a bearer token");
  tokens.refresh_token = text_member(value, "refresh_token");
  auto expires = value.find("expires_in");
  // A lifetime in seconds becomes an absolute time: at now_ms 1000000, an expires_in of 3600 gives
  // 4600000. A missing, non-numeric or non-positive lifetime leaves expires_at_ms at 0.
  if (expires != value.end() && expires->is_number() && expires->get<double>() > 0) {
    tokens.expires_at_ms = now_ms + static_cast<std::int64_t>(expires->get<double>() * 1000);
  }
  return tokens;
}

}  // namespace

// These member names are the stored form that tokens_from_json reads back; renaming one here alone
// would lose its value on reading.
OrderedJson to_json(const OAuthTokens& t) {
  OrderedJson out = OrderedJson::object();
  out["accessToken"] = t.access_token;
  out["refreshToken"] = t.refresh_token;
  out["expiresAtMs"] = t.expires_at_ms;
  out["clientId"] = t.client_id;
  out["tokenEndpoint"] = t.token_endpoint;
  out["resource"] = t.resource;
  return out;
}

// Text that is not a JSON object, or a record without an access token, gives nothing. Other
// missing members stay empty, and a missing or non-integer expiry stays 0.
std::optional<OAuthTokens> tokens_from_json(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  OAuthTokens t;
  t.access_token = text_member(value, "accessToken");
  t.refresh_token = text_member(value, "refreshToken");
  auto expires = value.find("expiresAtMs");
  if (expires != value.end() && expires->is_number_integer()) {
    t.expires_at_ms = expires->get<std::int64_t>();
  }
  t.client_id = text_member(value, "clientId");
  t.token_endpoint = text_member(value, "tokenEndpoint");
  t.resource = text_member(value, "resource");
  if (t.access_token.empty()) return std::nullopt;
  return t;
}

std::optional<std::string> resource_metadata_url(std::string_view challenge) {
  // Bearer realm="x", resource_metadata="https://…"
  constexpr std::string_view key = "resource_metadata=";
  auto at = challenge.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = challenge.substr(at + key.size());
  // A quoted value runs to the next quote: in "abc" the closing quote is at index 4, so substr(1,
  // 3) gives abc. Without a closing quote the challenge counts as naming no address.
  if (rest.starts_with('"')) {
    auto close = rest.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(1, close - 1));
  }
  return std::string(rest.substr(0, rest.find_first_of(", ")));
}

std::string well_known_url(const std::string& url, std::string_view name) {
  auto scheme_end = url.find("://");
  // The search starts after "://" so that its slashes are not taken for the start of the path.
  auto path_at = url.find('/', scheme_end == std::string::npos ? 0 : scheme_end + 3);
  std::string origin = path_at == std::string::npos ? url : url.substr(0, path_at);
  std::string path = path_at == std::string::npos ? "" : url.substr(path_at);
  // The query and fragment are dropped and a bare "/" is cleared. With the name "n", a path of
  // "/mcp?x=1" becomes "/.well-known/n/mcp", and "/" becomes "/.well-known/n" with no trailing
  // slash.
  path = path.substr(0, path.find_first_of("?#"));
  if (path == "/") path.clear();
  return origin + "/.well-known/" + std::string(name) + path;
}

Result<AuthServer> discover_auth_server(const std::string& server_url,
                                        const std::optional<std::string>& challenge,
                                        std::chrono::milliseconds timeout) {
  std::optional<std::string> from_challenge =
      challenge ? resource_metadata_url(*challenge) : std::nullopt;
  // Addresses are tried in order: the challenge's, the one that includes the server's path, then
  // the one at the bare origin. The first to yield a JSON object wins and the rest are not asked.
  std::vector<std::string> candidates;
  if (from_challenge) candidates.push_back(*from_challenge);
  candidates.push_back(well_known_url(server_url, "oauth-protected-resource"));
  candidates.push_back(
      well_known_url(server_url.substr(0, server_url.find('/', server_url.find("://") + 3)),
                     "oauth-protected-resource"));
  std::optional<Json> resource;
  std::string tried;
  for (const auto& url : candidates) {
    auto got = get_json(url, timeout);
    if (got) {
      resource = std::move(*got);
      break;
    }
    tried += "\n" + got.error();
  }
  if (!resource) return fail("the server's sign-in details could not be read:" + tried);

  AuthServer server;
  server.resource = text_member(*resource, "resource");
  // The metadata must be about this very server (RFC 9728 section 3.3).
  auto trimmed = [](std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  // Trailing slashes are ignored, so "/mcp/" matches "/mcp", but any other difference is refused.
  // The full server_url is compared even when the document came from the bare origin, so it must
  // name the path too.
  if (server.resource.empty() || trimmed(server.resource) != trimmed(server_url)) {
    return fail("the server's sign-in details name another resource: '" + server.resource + "'");
  }
  auto issuers = resource->find("authorization_servers");
  if (issuers == resource->end() || !issuers->is_array() || issuers->empty() ||
      !(*issuers)[0].is_string()) {
    return fail("the server names no sign-in server");
  }
  std::string issuer = (*issuers)[0].get<std::string>();
  if (auto scopes = resource->find("scopes_supported");
      scopes != resource->end() && scopes->is_array()) {
    for (const auto& scope : *scopes) {
      if (scope.is_string()) server.scopes.push_back(scope.get<std::string>());
    }
  }

  // OAuth metadata is asked for first and OpenID's only if that fails; if both fail, the message
  // carries the second error alone.
  auto metadata = get_json(well_known_url(issuer, "oauth-authorization-server"), timeout);
  if (!metadata) metadata = get_json(well_known_url(issuer, "openid-configuration"), timeout);
  if (!metadata) return fail("the sign-in server's details could not be read: " + metadata.error());
  server.issuer = text_member(*metadata, "issuer");
  if (trimmed(server.issuer) != trimmed(issuer)) {
    return fail("the sign-in server's details are for another issuer: '" + server.issuer + "'");
  }
  server.authorization_endpoint = text_member(*metadata, "authorization_endpoint");
  server.token_endpoint = text_member(*metadata, "token_endpoint");
  server.registration_endpoint = text_member(*metadata, "registration_endpoint");
  if (server.authorization_endpoint.empty() || server.token_endpoint.empty()) {
    return fail("the sign-in server names no authorisation or token endpoint");
  }
  // Both addresses are checked before either is used. The registration endpoint is optional, so
  // register_client checks it when it is needed.
  TRY(HttpTransport::check_url(server.authorization_endpoint));
  TRY(HttpTransport::check_url(server.token_endpoint));
  auto methods = metadata->find("code_challenge_methods_supported");
  // A server that leaves the list out counts as not offering S256, the one method
  // authorization_url sends.
  bool s256 = methods != metadata->end() && methods->is_array() &&
              std::find(methods->begin(), methods->end(), Json("S256")) != methods->end();
  if (!s256) return fail("the sign-in server does not offer PKCE with S256");
  return server;
}

Result<std::string> register_client(const AuthServer& server, const std::string& redirect_uri,
                                    std::chrono::milliseconds timeout) {
  if (server.registration_endpoint.empty()) {
    return fail("the sign-in server does not let Tolva register itself");
  }
  TRY(HttpTransport::check_url(server.registration_endpoint));
  HttpRequest request;
  request.method = "POST";
  request.url = server.registration_endpoint;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  // The auth method "none" asks for a client without a secret, which is why token requests send
  // only client_id. The two grant types are those that exchange_code and refresh_tokens use.
  request.body =
      compact_text(Json{{"client_name", "Tolva"},
                        {"redirect_uris", Json::array({redirect_uri})},
                        {"grant_types", Json::array({"authorization_code", "refresh_token"})},
                        {"response_types", Json::array({"code"})},
                        {"token_endpoint_auth_method", "none"}});
  request.timeout = timeout;
  request.max_body = kMaxMetadata;
  auto response = TRY(http_request(request));
  Json value = Json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if ((response.status() != 201 && response.status() != 200) || !value.is_object()) {
    return fail("the sign-in server refused to register Tolva (" + response.head.status_text() +
                ")");
  }
  std::string id = text_member(value, "client_id");
  if (id.empty()) return fail("the sign-in server registered Tolva without a client id");
  return id;
}

// Neither `state` nor the PKCE pair is kept here; the caller must hold on to them, since
// exchange_code needs the verifier that belongs to this challenge.
std::string authorization_url(const AuthServer& server, const std::string& client_id,
                              const std::string& redirect_uri, const Pkce& pkce,
                              const std::string& state) {
  std::map<std::string, std::string> query = {
      {"response_type", "code"},         {"client_id", client_id},
      {"redirect_uri", redirect_uri},    {"code_challenge", pkce.challenge},
      {"code_challenge_method", "S256"}, {"state", state},
      {"resource", server.resource}};
  // Scopes are joined by single spaces, which form_encode writes as "%20"; with none named, the
  // parameter is left out rather than sent empty.
  if (!server.scopes.empty()) {
    std::string scope;
    for (const auto& s : server.scopes) scope += (scope.empty() ? "" : " ") + s;
    query["scope"] = scope;
  }
  const auto& base = server.authorization_endpoint;
  // An endpoint that already has a query gets the fields after "&" instead of a second "?".
  return base + (base.find('?') == std::string::npos ? "?" : "&") + form_encode(query);
}

// `redirect_uri` must equal the one given to authorization_url and `verifier` must be the one
// behind its challenge, because the server compares both with the first request.
Result<OAuthTokens> exchange_code(const AuthServer& server, const std::string& client_id,
                                  const std::string& redirect_uri, const std::string& code,
                                  const std::string& verifier, std::int64_t now_ms,
                                  std::chrono::milliseconds timeout) {
  auto tokens = TRY(token_request(server.token_endpoint,
                                  {{"grant_type", "authorization_code"},
                                   {"code", code},
                                   {"redirect_uri", redirect_uri},
                                   {"client_id", client_id},
                                   {"code_verifier", verifier},
                                   {"resource", server.resource}},
                                  now_ms, timeout));
  tokens.client_id = client_id;
  tokens.token_endpoint = server.token_endpoint;
  tokens.resource = server.resource;
  return tokens;
}

Result<OAuthTokens> refresh_tokens(const OAuthTokens& old, std::int64_t now_ms,
                                   std::chrono::milliseconds timeout) {
  if (old.refresh_token.empty()) return fail("there is no refresh token; sign in again");
  auto tokens = TRY(token_request(old.token_endpoint,
                                  {{"grant_type", "refresh_token"},
                                   {"refresh_token", old.refresh_token},
                                   {"client_id", old.client_id},
                                   {"resource", old.resource}},
                                  now_ms, timeout));
  // Without this, the next refresh would stop at the empty check above and force a new sign-in.
  if (tokens.refresh_token.empty()) tokens.refresh_token = old.refresh_token;
  tokens.client_id = old.client_id;
  tokens.token_endpoint = old.token_endpoint;
  tokens.resource = old.resource;
  return tokens;
}

}  // namespace tolva
