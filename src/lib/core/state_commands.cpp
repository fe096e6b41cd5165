#include "lib/core/state_commands.hpp"

#include <mutex>

#include "lib/core/agents.hpp"
#include "lib/core/contribution_settings.hpp"
#include "lib/core/memory.hpp"
#include "lib/core/org.hpp"
#include "lib/core/provider_accounts.hpp"
#include "lib/core/schedules.hpp"
#include "lib/core/telegram.hpp"
#include "lib/core/terms.hpp"
#include "lib/core/usage.hpp"

namespace tolva {

namespace {

// A write's outcome as a command result: null on success.
Result<OrderedJson> done(Status status) {
  if (!status) return std::move(status).take_error();
  return OrderedJson(nullptr);
}

#define TRY_ARG(var, expr)                                  \
  auto var##_arg = (expr);                                  \
  if (!var##_arg) return std::move(var##_arg).take_error(); \
  auto& var = *var##_arg

Result<OrderedJson> get_settings(App& app, const Json&) {
  return to_json(load_settings(app.state));
}

Result<OrderedJson> set_settings(App& app, const Json& args) {
  TRY_ARG(settings, Args("set_settings", args).required("settings", decode_contribution_settings));
  return done(save_settings(app.state, settings));
}

Result<OrderedJson> usage_get(App& app, const Json&) {
  return to_json(load_usage(app.state));
}

Result<OrderedJson> usage_add_bytes(App& app, const Json& args) {
  TRY_ARG(bytes, Args("usage_add_bytes", args).required("bytes", decode_u64));
  return done(add_usage_bytes(app.state, bytes));
}

Result<OrderedJson> get_terms_accepted(App& app, const Json&) {
  return OrderedJson(terms_accepted(app.state));
}

Result<OrderedJson> do_accept_terms(App& app, const Json&) {
  return done(accept_terms(app.state));
}

Result<OrderedJson> get_provider_accounts(App& app, const Json&) {
  return to_json(load_provider_accounts(app.state));
}

Result<OrderedJson> set_provider_accounts(App& app, const Json& args) {
  TRY_ARG(accounts,
          Args("set_provider_accounts", args).required("accounts", decode_provider_accounts));
  return done(save_provider_accounts(app.state, accounts));
}

Result<OrderedJson> memory_read(App& app, const Json&) {
  return OrderedJson(load_memory(app.state));
}

Result<OrderedJson> memory_write(App& app, const Json& args) {
  TRY_ARG(content, Args("memory_write", args).required("content", decode_string));
  return done(save_memory(app.state, content));
}

Result<OrderedJson> schedules_list(App& app, const Json&) {
  return to_json(load_schedules(app.state));
}

Result<OrderedJson> schedules_add(App& app, const Json& args) {
  TRY_ARG(schedule, Args("schedules_add", args).required("schedule", decode_schedule));
  std::lock_guard lock(app.state.schedules_lock);
  auto schedules = load_schedules(app.state);
  schedules.push_back(std::move(schedule));
  return done(save_schedules(app.state, schedules));
}

Result<OrderedJson> schedules_remove(App& app, const Json& args) {
  TRY_ARG(id, Args("schedules_remove", args).required("id", decode_string));
  std::lock_guard lock(app.state.schedules_lock);
  auto schedules = load_schedules(app.state);
  std::erase_if(schedules, [&](const Schedule& s) { return s.id == id; });
  return done(save_schedules(app.state, schedules));
}

Result<OrderedJson> agents_get(App& app, const Json&) {
  return to_json(load_agents(app.state));
}

Result<OrderedJson> agents_save(App& app, const Json& args) {
  TRY_ARG(payload, Args("agents_save", args).required("payload", decode_agents_file));
  return done(save_agents(app.state, payload));
}

Result<OrderedJson> org_get(App& app, const Json&) {
  auto org = load_org(app.state);
  return org ? to_json(*org) : OrderedJson(nullptr);
}

Result<OrderedJson> org_set(App& app, const Json& args) {
  TRY_ARG(org, Args("org_set", args).required("org", decode_org));
  return done(save_org(app.state, org));
}

Result<OrderedJson> org_clear(App& app, const Json&) {
  return done(clear_org(app.state));
}

Result<OrderedJson> telegram_get_config(App& app, const Json&) {
  return to_json(view_of(load_telegram(app.state)));
}

Result<OrderedJson> telegram_set_config(App& app, const Json& args) {
  Args a("telegram_set_config", args);
  TRY_ARG(token, a.optional("botToken", decode_string));
  TRY_ARG(enabled, a.optional("enabled", decode_bool));
  TRY_ARG(chat, a.optional("boundChatId", decode_i64));
  return done(update_telegram(app.state, TelegramUpdate{token, enabled, chat}));
}

Result<OrderedJson> telegram_get_token(App& app, const Json&) {
  return OrderedJson(load_telegram(app.state).bot_token);
}

Result<OrderedJson> telegram_clear(App& app, const Json&) {
  return done(clear_telegram(app.state));
}

#undef TRY_ARG

}  // namespace

void add_state_commands(CommandTable& table) {
  table.add("get_settings", get_settings);
  table.add("set_settings", set_settings);
  table.add("usage_get", usage_get);
  table.add("usage_add_bytes", usage_add_bytes);
  table.add("terms_accepted", get_terms_accepted);
  table.add("accept_terms", do_accept_terms);
  table.add("get_provider_accounts", get_provider_accounts);
  table.add("set_provider_accounts", set_provider_accounts);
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
  table.add("telegram_get_config", telegram_get_config);
  table.add("telegram_set_config", telegram_set_config);
  table.add("telegram_get_token", telegram_get_token);
  table.add("telegram_clear", telegram_clear);
}

}  // namespace tolva
