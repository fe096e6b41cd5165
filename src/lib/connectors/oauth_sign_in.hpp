#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lib/base/result.hpp"
#include "lib/connectors/mcp_config.hpp"
#include "lib/connectors/oauth_client.hpp"
#include "lib/platform/credential_store.hpp"

namespace tolva {

// The credential store item that holds a connector's tokens.
std::string oauth_item(const std::string& connector);

struct SignInOptions {
  // Shows the sign-in page in the system browser.
  std::function<Status(const std::string& url)> open_browser;
  std::function<std::int64_t()> now_ms;
  // Each request to the servers.
  std::chrono::milliseconds request_timeout{15000};
  // How long the user has to finish in the browser.
  std::chrono::milliseconds user_wait{std::chrono::minutes(5)};
};

// Signs in to the remote connector `name`: asks the server, discovers its sign-in server,
// registers, opens the browser on the authorisation page with PKCE and the resource indicator,
// takes the loopback redirect, exchanges the code and keeps the tokens in `store` only.
Status sign_in(const std::string& name, const McpServerConfig& config, CredentialStore& store,
               const SignInOptions& options);

// Forgets the connector's tokens.
Status sign_out(const std::string& name, CredentialStore& store);

// The tokens kept for the connector, if any, and only when they were given for the server at
// `url`: tokens of an earlier connector of the same name go nowhere else.
std::optional<OAuthTokens> stored_tokens(const std::string& name, const std::string& url,
                                         CredentialStore& store);

// The access token to send for the connector at `url`: the stored one, refreshed first when it
// has run out (or `force`), the new tokens kept. Nothing when the connector has no tokens.
Result<std::optional<std::string>> access_token(const std::string& name, const std::string& url,
                                                CredentialStore& store, std::int64_t now_ms,
                                                bool force, std::chrono::milliseconds timeout);

// Opens `url` with the desktop's handler (xdg-open), which shows it in the default browser.
Status open_in_browser(const std::string& url);

}  // namespace tolva
