#include "lib/connectors/mcp_manager.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "lib/connectors/config_reader.hpp"
#include "lib/connectors/mcp_config.hpp"
#include "lib/connectors/oauth_sign_in.hpp"
#include "lib/connectors/turn_lock.hpp"

namespace tolva {

namespace {

// One connector's listing in progress. Listings that ask while it runs wait for this one
// instead of queueing behind it on the connector's lock.
struct Listing {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool ok = false;
  Json tools;
  // A listing stopped waiting for it.
  bool missed = false;
};

// A client taken out of the map for the length of one use.
struct Lease {
  std::unique_ptr<McpClient> client;
  std::uint64_t generation = 0;
  bool started = false;
};

}  // namespace

struct McpManager::Core : std::enable_shared_from_this<McpManager::Core> {
  explicit Core(std::chrono::milliseconds timeout) : request_timeout(timeout) {}

  std::uint64_t current_generation() const {
    std::lock_guard lock(mutex);
    return generation;
  }

  std::shared_ptr<TurnLock> connector_lock(const std::string& name) {
    std::lock_guard lock(mutex);
    auto& slot = locks[name];
    if (!slot) slot = std::make_shared<TurnLock>();
    return slot;
  }

  // The running client of `name`, or a newly started one, for an operation that began in
  // `generation`.
  Result<Lease> acquire(const std::string& name, const McpServerConfig& config,
                        std::uint64_t generation_seen) {
    Lease lease;
    lease.generation = generation_seen;
    {
      std::lock_guard lock(mutex);
      auto it = clients.find(name);
      if (it != clients.end()) {
        lease.client = std::move(it->second);
        clients.erase(it);
      }
    }
    if (!lease.client) {
      lease.client = TRY(start(name, config));
      lease.started = true;
    }
    return lease;
  }

  // A remote connector gets the token kept for it; one refused with a token that could be
  // refreshed is tried once more with a fresh one.
  Result<std::unique_ptr<McpClient>> start(const std::string& name, const McpServerConfig& config) {
    CredentialStore* store;
    std::function<std::int64_t()> now;
    {
      std::lock_guard lock(mutex);
      store = credentials;
      now = now_ms;
    }
    if (!config.remote() || store == nullptr) return McpClient::start(config, request_timeout);
    auto token = [store, name, url = config.url, now,
                  timeout = request_timeout]() -> std::optional<std::string> {
      auto got = access_token(name, url, *store, now(), false, timeout);
      return got ? *got : std::nullopt;
    };
    auto client = McpClient::start(config, request_timeout, token);
    if (client || client.error().find("(401)") == std::string::npos) return client;
    auto tokens = stored_tokens(name, config.url, *store);
    if (!tokens || tokens->refresh_token.empty()) return client;
    if (!access_token(name, config.url, *store, now(), /*force=*/true, request_timeout)) {
      return client;
    }
    return McpClient::start(config, request_timeout, token);
  }

  // Puts the client back, unless a save happened meanwhile or the connection broke: then it
  // is stopped.
  void release(const std::string& name, Lease lease) {
    std::unique_ptr<McpClient> stale;
    {
      std::lock_guard lock(mutex);
      if (lease.generation == generation && !lease.client->broken()) {
        clients[name] = std::move(lease.client);
      } else {
        stale = std::move(lease.client);
      }
    }
    // `stale` is dropped here, outside the lock, stopping its process group.
  }

  // The listing of `name` in progress, or a new one on a thread of its own.
  std::shared_ptr<Listing> listing(const std::string& name, const McpServerConfig& config,
                                   std::uint64_t generation_seen) {
    std::lock_guard lock(mutex);
    auto& slot = listings[name];
    if (slot) return slot;
    slot = std::make_shared<Listing>();
    std::thread([core = shared_from_this(), name, config, generation_seen, job = slot] {
      core->run_listing(name, config, generation_seen, job);
    }).detach();
    return slot;
  }

  void run_listing(const std::string& name, const McpServerConfig& config,
                   std::uint64_t generation_seen, const std::shared_ptr<Listing>& job) {
    bool ok = false;
    bool started = false;
    Json tools;
    {
      auto busy = connector_lock(name);
      std::unique_lock operation(*busy, std::defer_lock);
      if (operation.try_lock_for(request_timeout)) {
        auto lease = acquire(name, config, generation_seen);
        if (lease) {
          started = lease->started;
          auto listed = lease->client->list_tools();
          release(name, std::move(*lease));
          if (listed) {
            ok = true;
            tools = std::move(*listed);
          }
        }
      }
    }
    {
      std::lock_guard lock(mutex);
      auto it = listings.find(name);
      if (it != listings.end() && it->second == job) listings.erase(it);
    }
    bool late;
    {
      std::lock_guard lock(job->mutex);
      job->done = true;
      job->ok = ok;
      job->tools = std::move(tools);
      late = job->missed && started && ok;
    }
    job->finished.notify_all();
    if (late) {
      std::lock_guard lock(late_mutex);
      if (late_listener) late_listener();
    }
  }

  void stop_all() {
    std::map<std::string, std::unique_ptr<McpClient>> stopping;
    {
      std::lock_guard lock(mutex);
      ++generation;
      stopping.swap(clients);
      // Listings of the old configuration finish on their own; new ones start afresh.
      listings.clear();
    }
    // Dropping each client stops its process group; a client in use is not in the map and is
    // stopped by `release` when its operation ends.
  }

  const std::chrono::milliseconds request_timeout;
  ConfigReader config_reader;

  // Guards the members below; held only briefly, never while talking to a connector.
  mutable std::mutex mutex;
  std::map<std::string, std::unique_ptr<McpClient>> clients;
  std::map<std::string, std::shared_ptr<TurnLock>> locks;
  std::map<std::string, std::shared_ptr<Listing>> listings;
  std::uint64_t generation = 0;

  CredentialStore* credentials = nullptr;
  std::function<std::int64_t()> now_ms;

  // Held while the listener runs, so clearing it waits for a call in progress.
  std::mutex late_mutex;
  std::function<void()> late_listener;
};

McpManager::McpManager(std::chrono::milliseconds test_bound,
                       std::chrono::milliseconds request_timeout,
                       std::chrono::milliseconds list_wait, ToolLimits limits)
    : core_(std::make_shared<Core>(request_timeout)),
      test_bound_ms_(test_bound.count()),
      list_wait_ms_(list_wait.count()),
      limits_(limits) {}

McpManager::~McpManager() {
  on_late_tools(nullptr);
  core_->stop_all();
}

void McpManager::on_late_tools(std::function<void()> listener) {
  std::lock_guard lock(core_->late_mutex);
  core_->late_listener = std::move(listener);
}

OrderedJson McpManager::list_all_tools(const std::filesystem::path& config_path) {
  return gather(*core_, config_path, std::chrono::milliseconds(list_wait_ms_), limits_);
}

void McpManager::list_all_tools_async(const std::filesystem::path& config_path,
                                      std::function<void(OrderedJson)> done) {
  std::thread([core = core_, config_path, wait = std::chrono::milliseconds(list_wait_ms_),
               limits = limits_, done = std::move(done)] {
    OrderedJson tools;
    try {
      tools = gather(*core, config_path, wait, limits);
    } catch (const std::exception&) {
      // A listing that cannot be made lists nothing.
      tools = OrderedJson::array();
    }
    done(std::move(tools));
  }).detach();
}

OrderedJson McpManager::gather(Core& core, const std::filesystem::path& config_path,
                               std::chrono::milliseconds list_wait, const ToolLimits& limits) {
  // Taken before the file is read: a client started from a configuration that a save has
  // replaced meanwhile is stopped instead of kept.
  std::uint64_t generation = core.current_generation();
  auto config = core.config_reader.load(config_path);
  std::vector<std::pair<std::string, std::shared_ptr<Listing>>> jobs;
  for (const auto& [name, server] : *config) {
    if (server.enabled) jobs.emplace_back(name, core.listing(name, server, generation));
  }
  auto deadline = std::chrono::steady_clock::now() + list_wait;
  OrderedJson out = OrderedJson::array();
  std::size_t reply_bytes = 2;  // the brackets
  for (const auto& [name, listing] : jobs) {
    const std::shared_ptr<Listing>& job = listing;
    std::unique_lock lock(job->mutex);
    if (!job->finished.wait_until(lock, deadline, [&job] { return job->done; })) {
      job->missed = true;
      continue;
    }
    if (job->ok) append_tools(out, name, job->tools, limits, reply_bytes);
  }
  return out;
}

Result<std::string> McpManager::call(const std::filesystem::path& config_path,
                                     const std::string& server, const std::string& tool,
                                     Json arguments) {
  auto output = TRY(call_output(config_path, server, tool, std::move(arguments)));
  return std::move(output.text);
}

Result<ToolOutput> McpManager::call_output(const std::filesystem::path& config_path,
                                           const std::string& server, const std::string& tool,
                                           Json arguments) {
  std::uint64_t generation = core_->current_generation();
  auto config = core_->config_reader.load(config_path);
  auto it = config->find(server);
  if (it == config->end()) return fail("no MCP connector named '" + server + "'");
  if (!it->second.enabled) return fail("MCP connector '" + server + "' is turned off");

  auto busy = core_->connector_lock(server);
  std::unique_lock operation(*busy, std::defer_lock);
  if (!operation.try_lock_for(core_->request_timeout)) {
    return fail("MCP connector '" + server + "' is still busy with another call");
  }
  auto lease = TRY(core_->acquire(server, it->second, generation));
  auto result = lease.client->call_tool_output(tool, std::move(arguments));
  core_->release(server, std::move(lease));
  return result;
}

void McpManager::stop_all() {
  core_->stop_all();
}

void McpManager::use_credentials(CredentialStore* store, std::function<std::int64_t()> now_ms) {
  std::lock_guard lock(core_->mutex);
  core_->credentials = store;
  core_->now_ms = std::move(now_ms);
}

void McpManager::stop(const std::string& name) {
  std::unique_ptr<McpClient> stopping;
  std::lock_guard lock(core_->mutex);
  auto it = core_->clients.find(name);
  if (it == core_->clients.end()) return;
  stopping = std::move(it->second);
  core_->clients.erase(it);
}

std::vector<std::string> McpManager::running() const {
  std::lock_guard lock(core_->mutex);
  std::vector<std::string> names;
  for (const auto& [name, client] : core_->clients) names.push_back(name);
  return names;
}

}  // namespace tolva
