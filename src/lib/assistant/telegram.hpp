#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/base/json_record.hpp"
#include "lib/platform/storage.hpp"

namespace tolva {

inline constexpr const char* kTelegramFile = "telegram.json";
// The credential-store item of the bot token.
inline constexpr const char* kTelegramTokenItem = "telegram/botToken";

// The Telegram channel's settings. `bot_token` lives in the credential store, never in the file.
struct TelegramConfig {
  std::string bot_token;
  std::optional<std::int64_t> bound_chat_id;
  bool enabled = false;
  // The Telegram user who sent the pairing code: in a group, the only member answered. Files
  // written before it was kept have none.
  std::optional<std::int64_t> bound_user_id;
  // The last update handled for this bot, so a restart in the middle of a batch answers none of
  // it twice.
  std::optional<std::int64_t> last_update_id;

  bool operator==(const TelegramConfig&) const = default;
};

// What the settings screen may see: the token only masked.
struct TelegramConfigView {
  bool has_token = false;
  std::optional<std::string> token_masked;
  std::optional<std::int64_t> bound_chat_id;
  std::optional<std::int64_t> bound_user_id;
  bool enabled = false;
  std::optional<std::int64_t> last_update_id;

  bool operator==(const TelegramConfigView&) const = default;
};

// The arguments of an update; each one is optional.
struct TelegramUpdate {
  std::optional<std::string> bot_token;
  std::optional<bool> enabled;
  std::optional<std::int64_t> bound_chat_id;
  std::optional<std::int64_t> bound_user_id;
  std::optional<std::int64_t> last_update_id;
};

Result<TelegramConfig> decode_telegram_config(const Json& v);
OrderedJson to_json(const TelegramConfig& config);
OrderedJson to_json(const TelegramConfigView& view);

// Four bullets and the token's last four characters (Unicode scalar values, not bytes).
TelegramConfigView view_of(const TelegramConfig& config);

// The stored settings with the token from the credential store, or the defaults when the file is
// missing or unreadable. A token found in plain in an older file is moved to the store and the
// file rewritten without it. A store that cannot be reached gives an empty token.
TelegramConfig load_telegram(Storage& state);

// Applies `update` to the stored settings: a different token drops the paired chat and user and
// the last update id (they belong to the other bot); given values are kept. A given token goes to
// the store first (empty deletes it); when the store refuses, "telegram.json" is left as it was.
// Without a token the store is not written, since the loop records each update it handles.
Status update_telegram(Storage& state, const TelegramUpdate& update);

// Deletes the token and "telegram.json"; nothing to delete is success.
Status clear_telegram(Storage& state);

}  // namespace tolva
