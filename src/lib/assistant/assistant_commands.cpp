#include "lib/assistant/assistant_commands.hpp"

#include <mutex>

#include "lib/assistant/agents.hpp"
#include "lib/assistant/memory.hpp"
#include "lib/assistant/org.hpp"
#include "lib/assistant/provider_accounts.hpp"
#include "lib/assistant/schedules.hpp"
#include "lib/assistant/telegram.hpp"
#include "lib/assistant/terms.hpp"
#include "lib/platform/storage.hpp"

namespace tolva {

namespace {

Result<OrderedJson> get_terms_accepted(App& app, const Json&) {
  return OrderedJson(terms_accepted(app.storage));
}

Result<OrderedJson> do_accept_terms(App& app, const Json&) {
  return write_result(accept_terms(app.storage));
}

Result<OrderedJson> get_provider_accounts(App& app, const Json&) {
  return to_json(load_provider_accounts(app.storage));
}

Result<OrderedJson> set_provider_accounts(App& app, const Json& args) {
  auto accounts =
      TRY(Args("set_provider_accounts", args).required("accounts", decode_provider_accounts));
  return write_result(save_provider_accounts(app.storage, accounts));
}

Result<OrderedJson> memory_read(App& app, const Json&) {
  return OrderedJson(load_memory(app.storage));
}

Result<OrderedJson> memory_write(App& app, const Json& args) {
  auto content = TRY(Args("memory_write", args).required("content", decode_string));
  return write_result(save_memory(app.storage, content));
}

Result<OrderedJson> schedules_list(App& app, const Json&) {
  return to_json(load_schedules(app.storage));
}

Result<OrderedJson> schedules_add(App& app, const Json& args) {
  auto schedule = TRY(Args("schedules_add", args).required("schedule", decode_schedule));
  std::lock_guard lock(app.storage.schedules_lock);
  auto schedules = load_schedules(app.storage);
  schedules.push_back(std::move(schedule));
  return write_result(save_schedules(app.storage, schedules));
}

Result<OrderedJson> schedules_remove(App& app, const Json& args) {
  auto id = TRY(Args("schedules_remove", args).required("id", decode_string));
  std::lock_guard lock(app.storage.schedules_lock);
  auto schedules = load_schedules(app.storage);
  std::erase_if(schedules, [&](const Schedule& s) { return s.id == id; });
  return write_result(save_schedules(app.storage, schedules));
}

Result<OrderedJson> agents_get(App& app, const Json&) {
  return to_json(load_agents(app.storage));
}

Result<OrderedJson> agents_save(App& app, const Json& args) {
  auto payload = TRY(Args("agents_save", args).required("payload", decode_agents_file));
  return write_result(save_agents(app.storage, payload));
}

Result<OrderedJson> org_get(App& app, const Json&) {
  auto org = load_org(app.storage);
  return org ? to_json(*org) : OrderedJson(nullptr);
}

Result<OrderedJson> org_set(App& app, const Json& args) {
  auto org = TRY(Args("org_set", args).required("org", decode_org));
  return write_result(save_org(app.storage, org));
}

Result<OrderedJson> org_clear(App& app, const Json&) {
  return write_result(clear_org(app.storage));
}

Result<OrderedJson> telegram_get_config(App& app, const Json&) {
  return to_json(view_of(load_telegram(app.storage)));
}

Result<OrderedJson> telegram_set_config(App& app, const Json& args) {
  Args a("telegram_set_config", args);
  auto token = TRY(a.optional("botToken", decode_string));
  auto enabled = TRY(a.optional("enabled", decode_bool));
  auto chat = TRY(a.optional("boundChatId", decode_i64));
  auto user = TRY(a.optional("boundUserId", decode_i64));
  auto last_update = TRY(a.optional("lastUpdateId", decode_i64));
  return write_result(
      update_telegram(app.storage, TelegramUpdate{token, enabled, chat, user, last_update}));
}

Result<OrderedJson> telegram_get_token(App& app, const Json&) {
  return OrderedJson(load_telegram(app.storage).bot_token);
}

Result<OrderedJson> telegram_clear(App& app, const Json&) {
  return write_result(clear_telegram(app.storage));
}

// For the commands that read or write a secret. The keyring may take its time (an unlock
// prompt), so they run on the blocking pool instead of the window's thread, and one at a time,
// as they did there, so that their read-modify-writes never interleave.
void add_keyring_command(CommandTable& table, std::string name, SyncHandler handler) {
  table.add_async(std::move(name),
                  [handler = std::move(handler)](App& app, const Json& args, const Reply& reply) {
                    Result<OrderedJson> result = [&] {
                      std::lock_guard lock(app.storage.secrets_lock);
                      return handler(app, args);
                    }();
                    reply(std::move(result));
                  });
}

}  // namespace

void add_assistant_commands(CommandTable& table) {
  table.add("terms_accepted", get_terms_accepted);
  table.add("accept_terms", do_accept_terms);
  add_keyring_command(table, "get_provider_accounts", get_provider_accounts);
  add_keyring_command(table, "set_provider_accounts", set_provider_accounts);
  table.add("memory_read", memory_read);
  table.add("memory_write", memory_write);
  table.add("schedules_list", schedules_list);
  table.add("schedules_add", schedules_add);
  table.add("schedules_remove", schedules_remove);
  table.add("agents_get", agents_get);
  table.add("agents_save", agents_save);
  table.add("org_get", org_get);
  table.add("org_set", org_set);
  table.add("org_clear", org_clear);
  add_keyring_command(table, "telegram_get_config", telegram_get_config);
  add_keyring_command(table, "telegram_set_config", telegram_set_config);
  add_keyring_command(table, "telegram_get_token", telegram_get_token);
  add_keyring_command(table, "telegram_clear", telegram_clear);
}

}  // namespace tolva
