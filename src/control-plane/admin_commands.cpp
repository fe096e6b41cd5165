#include "control-plane/admin_commands.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "control-plane/open_storage.hpp"
#include "control-plane/org_policy.hpp"
#include "control-plane/random_id.hpp"
#include "control-plane/serve_command.hpp"
#include "lib/base/clock.hpp"

namespace tolva::cp {

const char* const kUsage =
    "usage: tolva-control-plane COMMAND (--data DIR | --database postgresql://...) [options]\n"
    "  serve --listen HOST:PORT [--threads N] [--job-deadline-ms MS] [--chunk-deadline-ms MS]\n"
    "        [--register-per-minute N] [--requests-per-minute N] [--read-deadline-ms MS]\n"
    "        [--node-idle-ms MS] [--max-connections N] [--connections-per-address N]\n"
    "        [--trusted-proxy ADDRESS] [--device-requests-per-minute N]\n"
    "        [--key-requests-per-minute N] [--database-connections N]\n"
    "        [--nats nats://[TOKEN@]HOST:PORT [--replica-id ID]]\n"
    "  orgs create NAME [--policy FILE]    prints the organisation id, then its join code\n"
    "  keys create --account ID            prints a new consumer key (shown this once)\n"
    "  accounts link DEVICE ACCOUNT        puts a device into an account\n"
    "  accounts usage ACCOUNT              prints the tokens the account used and served\n"
    "  devices list                        lists the devices\n";

Result<CommandLine> parse_command_line(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word.rfind("--", 0) == 0) {
      if (i + 1 >= argc) return fail("option " + word + " needs a value");
      line.options[word.substr(2)] = argv[++i];
    } else {
      line.words.push_back(word);
    }
  }
  return line;
}

namespace {

Status create_org(const CommandLine& line) {
  if (line.words.size() != 3 || line.words[2].empty()) return fail("orgs create needs a NAME");
  const auto& name = line.words[2];
  if (name.size() > 200) return fail("the organisation's name is too long");
  auto policy = default_org_policy();
  if (auto file = line.options.find("policy"); file != line.options.end()) {
    std::ifstream in(file->second);
    if (!in) return fail("cannot read " + file->second);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded()) return fail(file->second + " is not JSON");
    auto read = read_org_policy(parsed);
    if (!read) return fail(file->second + ": " + read.error());
    policy = std::move(*read);
  }
  auto storage = TRY(open_storage(line));
  OrgRecord org{random_id("org_"), name, policy.dump(), "", system_clock_ms()};
  std::string code = random_id("join-", 12);
  org.join_code_hash = sha256_hex(code);
  TRY(storage->add_org(org));
  std::cout << org.id << "\n" << code << std::endl;
  return {};
}

Status create_key(const CommandLine& line) {
  auto account = line.options.find("account");
  if (account == line.options.end()) return fail("keys create needs --account ID");
  auto storage = TRY(open_storage(line));
  if (!TRY(storage->account_exists(account->second))) return fail("no account " + account->second);
  // Only the key's hash is kept; the key itself is printed this once.
  std::string key = random_id("tcp_", 32);
  TRY(storage->add_key(sha256_hex(key), account->second, system_clock_ms()));
  std::cout << key << std::endl;
  return {};
}

Status link_account(const CommandLine& line) {
  if (line.words.size() != 4) return fail("accounts link needs DEVICE ACCOUNT");
  auto storage = TRY(open_storage(line));
  if (!TRY(storage->account_exists(line.words[3]))) return fail("no account " + line.words[3]);
  if (!TRY(storage->link_device(line.words[2], line.words[3])))
    return fail("no device " + line.words[2]);
  std::cout << line.words[2] << " -> " << line.words[3] << std::endl;
  return {};
}

Status show_usage(const CommandLine& line) {
  if (line.words.size() != 3) return fail("accounts usage needs ACCOUNT");
  auto storage = TRY(open_storage(line));
  if (!TRY(storage->account_exists(line.words[2]))) return fail("no account " + line.words[2]);
  auto u = TRY(storage->usage(line.words[2]));
  nlohmann::ordered_json out;
  out["consumedInputTokens"] = u.consumed_input_tokens;
  out["consumedOutputTokens"] = u.consumed_output_tokens;
  out["servedInputTokens"] = u.served_input_tokens;
  out["servedOutputTokens"] = u.served_output_tokens;
  std::cout << out.dump() << std::endl;
  return {};
}

Status list_devices(const CommandLine& line) {
  auto storage = TRY(open_storage(line));
  auto devices = TRY(storage->devices());
  std::cout << "device\taccount\torg\tplatform\tshares\tlast seen (ms)\n";
  for (const auto& d : devices) {
    std::cout << d.id << "\t" << d.account_id << "\t" << d.org_id.value_or("-") << "\t"
              << (d.platform.empty() ? "-" : d.platform) << "\t"
              << (d.share_compute ? (d.paused ? "paused" : "yes") : "no") << "\t"
              << (d.last_seen_ms ? std::to_string(*d.last_seen_ms) : std::string("never")) << "\n";
  }
  std::cout.flush();
  return {};
}

}  // namespace

Status run_command(const CommandLine& line) {
  const auto& w = line.words;
  auto is = [&](std::initializer_list<const char*> words) {
    if (w.size() < words.size()) return false;
    std::size_t i = 0;
    for (const char* word : words)
      if (w[i++] != word) return false;
    return true;
  };
  if (is({"serve"}) && w.size() == 1) return serve(line);
  if (is({"orgs", "create"})) return create_org(line);
  if (is({"keys", "create"}) && w.size() == 2) return create_key(line);
  if (is({"accounts", "link"})) return link_account(line);
  if (is({"accounts", "usage"})) return show_usage(line);
  if (is({"devices", "list"}) && w.size() == 2) return list_devices(line);
  return fail(std::string("unknown command\n") + kUsage);
}

}  // namespace tolva::cp
