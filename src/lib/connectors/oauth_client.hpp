#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/json_record.hpp"
#include "lib/base/result.hpp"
#include "lib/connectors/oauth_pkce.hpp"

namespace tolva {

// What a protected MCP server and its authorisation server say of themselves (RFC 9728, RFC
// 8414), as far as signing in needs it.
struct AuthServer {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;
  // Empty when the server offers no dynamic client registration (RFC 7591).
  std::string registration_endpoint;
  // The protected resource, sent as the resource indicator (RFC 8707).
  std::string resource;
  // The scopes the resource names, requested all together; may be empty.
  std::vector<std::string> scopes;
};

// A sign-in's outcome, kept in the credential store and nowhere else.
struct OAuthTokens {
  std::string access_token;
  std::string refresh_token;
  // Milliseconds since the epoch; 0 when the server gave no lifetime.
  std::int64_t expires_at_ms = 0;
  std::string client_id;
  std::string token_endpoint;
  std::string resource;
};

OrderedJson to_json(const OAuthTokens& tokens);
std::optional<OAuthTokens> tokens_from_json(std::string_view text);

// The "resource_metadata" parameter of a "WWW-Authenticate: Bearer …" challenge.
std::optional<std::string> resource_metadata_url(std::string_view challenge);

// `url` with "/.well-known/{name}" put between its host and its path (RFC 8414 section 3.1).
std::string well_known_url(const std::string& url, std::string_view name);

// Finds the authorisation server of the MCP server at `server_url`: its protected resource
// metadata (from the challenge's address, else the well-known one), then the first listed
// authorisation server's metadata (OAuth, else OpenID). Refuses metadata whose resource or
// issuer is not the one asked about, and a server without PKCE S256.
Result<AuthServer> discover_auth_server(const std::string& server_url,
                                        const std::optional<std::string>& challenge,
                                        std::chrono::milliseconds timeout);

// Registers this application as a public client with the loopback redirect; its client id.
Result<std::string> register_client(const AuthServer& server, const std::string& redirect_uri,
                                    std::chrono::milliseconds timeout);

// Where the browser goes to sign in: the authorisation code grant with PKCE S256, `state`
// and the resource indicator.
std::string authorization_url(const AuthServer& server, const std::string& client_id,
                              const std::string& redirect_uri, const Pkce& pkce,
                              const std::string& state);

Result<OAuthTokens> exchange_code(const AuthServer& server, const std::string& client_id,
                                  const std::string& redirect_uri, const std::string& code,
                                  const std::string& verifier, std::int64_t now_ms,
                                  std::chrono::milliseconds timeout);

// New tokens from the refresh token; a server that sends no new refresh token leaves the old.
Result<OAuthTokens> refresh_tokens(const OAuthTokens& tokens, std::int64_t now_ms,
                                   std::chrono::milliseconds timeout);

}  // namespace tolva
