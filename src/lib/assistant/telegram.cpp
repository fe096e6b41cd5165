#include "lib/assistant/telegram.hpp"

#include "lib/base/atomic_file.hpp"
#include "lib/base/json_shape.hpp"
#include "lib/base/utf8.hpp"

namespace tolva {

namespace {

constexpr std::string_view kMaskBullets = "\u2022\u2022\u2022\u2022";

// The record as it goes to the file: everything but the token.
std::string file_text(const TelegramConfig& config) {
  OrderedJson j = OrderedJson::object();
  if (config.bound_chat_id) j["boundChatId"] = *config.bound_chat_id;
  if (config.bound_user_id) j["boundUserId"] = *config.bound_user_id;
  j["enabled"] = config.enabled;
  if (config.last_update_id) j["lastUpdateId"] = *config.last_update_id;
  return record_text(j);
}

Status write_file(const Storage& state, const TelegramConfig& config) {
  return write_record_file(
      state.data_dir / kTelegramFile, file_text(config),
      [](std::string_view text) {
        auto json = parse_json(text);
        return json && decode_telegram_config(*json).ok();
      },
      FileAccess::OwnerOnly);
}

struct Loaded {
  TelegramConfig config;
  // The store's failure to give the token, if any: the token then reads as empty.
  Status token_lookup;
};

Loaded load(const Storage& state) {
  auto json = read_json_file(state.data_dir / kTelegramFile);
  if (!json) return {};
  auto decoded = decode_telegram_config(*json);
  if (!decoded) return {};
  TelegramConfig config = std::move(decoded).value();

  if (!config.bot_token.empty()) {
    // Written before the token moved to the store: move it there, then drop it from the file.
    // Until the store has it, the file keeps it so it is not lost.
    if (state.credentials.set(kTelegramTokenItem, config.bot_token)) {
      (void)write_file(state, config);
    }
    return {std::move(config), {}};
  }
  auto stored = state.credentials.get(kTelegramTokenItem);
  if (!stored) return {std::move(config), std::move(stored).take_error()};
  if (*stored) config.bot_token = std::move(**stored);
  return {std::move(config), {}};
}

}  // namespace

Result<TelegramConfig> decode_telegram_config(const Json& v) {
  TRY(expect_object(v));
  TelegramConfig out;
  TRY(first_failure({
      read_member_or(v, "botToken", "", decode_string, out.bot_token),
      read_member_opt(v, "boundChatId", decode_i64, out.bound_chat_id),
      read_member_opt(v, "boundUserId", decode_i64, out.bound_user_id),
      read_member_or(v, "enabled", false, decode_bool, out.enabled),
      read_member_opt(v, "lastUpdateId", decode_i64, out.last_update_id),
  }));
  return out;
}

OrderedJson to_json(const TelegramConfig& c) {
  OrderedJson j = OrderedJson::object();
  j["botToken"] = c.bot_token;
  if (c.bound_chat_id) j["boundChatId"] = *c.bound_chat_id;
  if (c.bound_user_id) j["boundUserId"] = *c.bound_user_id;
  j["enabled"] = c.enabled;
  if (c.last_update_id) j["lastUpdateId"] = *c.last_update_id;
  return j;
}

OrderedJson to_json(const TelegramConfigView& v) {
  OrderedJson j = OrderedJson::object();
  j["hasToken"] = v.has_token;
  if (v.token_masked) j["tokenMasked"] = *v.token_masked;
  if (v.bound_chat_id) j["boundChatId"] = *v.bound_chat_id;
  if (v.bound_user_id) j["boundUserId"] = *v.bound_user_id;
  j["enabled"] = v.enabled;
  if (v.last_update_id) j["lastUpdateId"] = *v.last_update_id;
  return j;
}

TelegramConfigView view_of(const TelegramConfig& config) {
  TelegramConfigView view;
  view.has_token = !config.bot_token.empty();
  if (view.has_token) {
    view.token_masked = std::string(kMaskBullets) + std::string(last_scalars(config.bot_token, 4));
  }
  view.bound_chat_id = config.bound_chat_id;
  view.bound_user_id = config.bound_user_id;
  view.enabled = config.enabled;
  view.last_update_id = config.last_update_id;
  return view;
}

TelegramConfig load_telegram(Storage& state) {
  return load(state).config;
}

Status update_telegram(Storage& state, const TelegramUpdate& update) {
  Loaded loaded = load(state);
  // Writing back a token the store failed to give would delete the real one.
  if (!loaded.token_lookup) return loaded.token_lookup;
  TelegramConfig config = std::move(loaded.config);

  if (update.bot_token) {
    if (*update.bot_token != config.bot_token) {
      config.bound_chat_id.reset();
      config.bound_user_id.reset();
      config.last_update_id.reset();
    }
    config.bot_token = *update.bot_token;
  }
  if (update.enabled) config.enabled = *update.enabled;
  if (update.bound_chat_id) config.bound_chat_id = *update.bound_chat_id;
  if (update.bound_user_id) config.bound_user_id = *update.bound_user_id;
  if (update.last_update_id) config.last_update_id = *update.last_update_id;

  if (update.bot_token) {
    TRY(config.bot_token.empty() ? state.credentials.remove(kTelegramTokenItem)
                                 : state.credentials.set(kTelegramTokenItem, config.bot_token));
  }
  return write_file(state, config);
}

Status clear_telegram(Storage& state) {
  TRY(state.credentials.remove(kTelegramTokenItem));
  return remove_file_if_exists(state.data_dir / kTelegramFile);
}

}  // namespace tolva
