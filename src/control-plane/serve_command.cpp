/*
 * Turns the command line into a running service and takes it down again. Options are checked as
 * they are needed, and the first bad one ends the command with its error. Storage, metrics,
 * dispatcher, optional relay, limiters and server are built in that order as locals, each holding
 * references or pointers to earlier ones, so they must be destroyed in reverse. The calling thread
 * then stays in the server's loop until it stops, after which the relay leaves before the
 * dispatcher is cleared.
 */
#include "control-plane/serve_command.hpp"

#include <sys/resource.h>

#include <cstdlib>
#include <iostream>

#include "control-plane/log_line.hpp"
#include "control-plane/nats_bus.hpp"
#include "control-plane/open_storage.hpp"
#include "control-plane/query_string.hpp"
#include "control-plane/random_id.hpp"
#include "control-plane/replica_relay.hpp"
#include "control-plane/server.hpp"
#include "control-plane/shared_rate_limiter.hpp"
#include "lib/base/clock.hpp"

namespace tolva::cp {

namespace {

// An absent option gives the fallback unchecked, while a present one must parse and be above zero:
// without --threads the result is 4, and `--threads 0` is an error.
Result<std::uint64_t> number_option(const CommandLine& line, const char* name,
                                    std::uint64_t fallback) {
  auto it = line.options.find(name);
  if (it == line.options.end()) return fallback;
  auto v = parse_decimal(it->second);
  if (!v || *v == 0) return fail(std::string("--") + name + " needs a positive whole number");
  return *v;
}

// Every connection is a descriptor; the usual soft limit of 1024 would cap the nodes long
// before --max-connections does.
void raise_descriptor_limit(std::size_t connections) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  // The 256 on top leave room for descriptors that are not connections. With 10000 connections and
  // a hard limit of 4096, 10256 is wanted, 4096 is settled for, and a soft limit of 1024 rises to
  // that. Failure is not reported: the service then runs with the limit it has.
  rlim_t wanted = static_cast<rlim_t>(connections) + 256;
  if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) wanted = limit.rlim_max;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

Status serve(const CommandLine& line) {
  auto listen = line.options.find("listen");
  if (listen == line.options.end()) return fail("serve needs --listen HOST:PORT");
  // The last colon splits host from port, so an IPv6 host keeps its own: "[::1]:8080" gives port
  // 8080 and host "[::1]", whose brackets come off below because the address parser takes none.
  // Port 0 passes and lets the system choose.
  auto colon = listen->second.rfind(':');
  auto port =
      colon == std::string::npos ? std::nullopt : parse_decimal(listen->second.substr(colon + 1));
  if (!port || *port > 65535) return fail("--listen needs HOST:PORT");
  std::string host = listen->second.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (line.options.count("tls-cert") || line.options.count("tls-key"))
    return fail("TLS is terminated by a reverse proxy in front of the service (see the README)");

  auto storage = TRY(open_storage(line));

  DispatchSettings dispatch;
  dispatch.job_deadline_ms = TRY(number_option(line, "job-deadline-ms", dispatch.job_deadline_ms));
  dispatch.chunk_deadline_ms =
      TRY(number_option(line, "chunk-deadline-ms", dispatch.chunk_deadline_ms));
  auto register_per_minute =
      static_cast<double>(TRY(number_option(line, "register-per-minute", 10)));
  // At the default of 10 a minute the first figure is max(20, 2.5) = 20; the quarter takes over
  // only above 80 a minute. The limits below add 20 to the quarter instead, so 1200 a minute gives
  // 320.
  RateLimit registration{std::max(20.0, register_per_minute / 4), register_per_minute};
  auto per_minute = TRY(number_option(line, "requests-per-minute", 1200));
  RateLimit requests{static_cast<double>(per_minute) / 4 + 20, static_cast<double>(per_minute)};
  auto device_per_minute = TRY(number_option(line, "device-requests-per-minute", 120));
  RateLimit per_device{static_cast<double>(device_per_minute) / 4 + 20,
                       static_cast<double>(device_per_minute)};
  auto key_per_minute = TRY(number_option(line, "key-requests-per-minute", 600));
  RateLimit per_key{static_cast<double>(key_per_minute) / 4 + 20,
                    static_cast<double>(key_per_minute)};
  auto threads = TRY(number_option(line, "threads", 4));

  Metrics metrics;
  Clock clock = system_clock_ms;
  Storage& store = *storage;
  // Both the dispatcher and the relay get this callback, so a job leaves the same record, metric
  // and log line wherever it ends. A failed node lookup leaves the account empty, and a failed
  // record is noted in the log line while the job still counts in the metrics.
  auto record_job = [&store, &metrics](const JobRecord& job) {
    std::string node_account;
    if (!job.node_device.empty()) {
      auto node = store.device(job.node_device);
      if (node && *node) node_account = (*node)->account_id;
    }
    auto recorded = store.record_job(job, node_account);
    // The times are unsigned, so an end that is not after the start counts as 0 ms instead of
    // wrapping to a huge number.
    auto ms = job.ended_ms > job.started_ms ? job.ended_ms - job.started_ms : 0;
    metrics.job_finished(job.outcome == "done", ms);
    log_line("job " + job.id + " model " + job.model_id + " node " +
             (job.node_device.empty() ? "-" : job.node_device) + " " + job.outcome + " " +
             std::to_string(ms) + "ms in=" + std::to_string(job.input_tokens) +
             " out=" + std::to_string(job.output_tokens) +
             (recorded ? "" : " (not recorded: " + recorded.error() + ")"));
  };
  Dispatcher dispatcher(clock, dispatch, record_job);

  // With NATS, replicas that share the database hand one another the jobs their own nodes
  // cannot take; without it this replica routes in-process only.
  std::unique_ptr<ReplicaRelay> relay;
  if (auto nats = line.options.find("nats"); nats != line.options.end()) {
    RelaySettings relay_settings;
    relay_settings.deadlines = dispatch;
    relay_settings.metrics = &metrics;
    auto id = line.options.find("replica-id");
    relay_settings.replica_id = id != line.options.end() ? id->second : random_id("r", 6);
    if (!valid_replica_id(relay_settings.replica_id))
      return fail("--replica-id needs 1 to 64 letters, digits, '-' or '_'");
    const char* token = std::getenv("TOLVA_NATS_TOKEN");
    std::shared_ptr<NatsBus> bus = TRY(NatsBus::connect(
        nats->second, "tolva-control-plane " + relay_settings.replica_id, token ? token : ""));
    relay = TRY(ReplicaRelay::create(bus, dispatcher, clock, relay_settings, record_job, log_line));
    // The dispatcher gets a plain pointer while `relay` keeps ownership, which is why the pointer
    // is taken back at shutdown.
    dispatcher.set_peers(relay.get());
    log_line("replica " + relay_settings.replica_id + " routes through NATS at " +
             nats_address_for_log(nats->second));
  } else if (line.options.count("replica-id")) {
    return fail("--replica-id needs --nats URL");
  }
  // On a database that several services share, so are the buckets; alone, they stay here.
  bool shared = line.options.count("database") > 0;
  auto limiter = [&](RateLimit limit, const char* scope) -> std::unique_ptr<Limiter> {
    if (shared) return std::make_unique<SharedRateLimiter>(store, clock, limit, scope);
    return std::make_unique<RateLimiter>(clock, limit);
  };
  auto register_limit = limiter(registration, "register");
  auto request_limit = limiter(requests, "address");
  auto device_limit = limiter(per_device, "device");
  auto key_limit = limiter(per_key, "key");
  Service service{store, dispatcher,         metrics,        *register_limit, *request_limit,
                  clock, device_limit.get(), key_limit.get()};

  ServerOptions options;
  options.host = host;
  options.port = static_cast<std::uint16_t>(*port);
  // The cap is applied to the 64-bit value before the cast, so a huge --threads becomes 64 and
  // cannot wrap to a negative int.
  options.threads = static_cast<int>(std::min<std::uint64_t>(threads, 64));
  options.log = log_line;
  options.read_deadline_ms = TRY(number_option(line, "read-deadline-ms", options.read_deadline_ms));
  options.node_idle_ms = TRY(number_option(line, "node-idle-ms", options.node_idle_ms));
  if (auto proxy = line.options.find("trusted-proxy"); proxy != line.options.end())
    options.trusted_proxy = proxy->second;
  options.max_connections = TRY(number_option(line, "max-connections", options.max_connections));
  options.max_connections_per_address =
      TRY(number_option(line, "connections-per-address", options.max_connections_per_address));
  raise_descriptor_limit(options.max_connections);
  auto server = TRY(Server::create(service, options));
  // The socket is already listening here, so a client that waits for this line can connect at
  // once. The host is printed as typed, brackets included.
  std::cout << "listening http://" << listen->second.substr(0, colon) << ":" << server->port()
            << std::endl;
  // Announcing starts only now, so other replicas do not hear of this one before its own port is
  // open.
  if (relay) relay->start_loop();
  server->run();
  if (relay) {
    // The server's threads have been joined by now. Leaving comes first, while the bus is still
    // open to carry the news; destroying the relay then closes the bus, and the dispatcher's
    // pointer is cleared before anything else is asked of it.
    relay->leave();
    relay.reset();
    dispatcher.set_peers(nullptr);
  }
  // The dispatcher was handed node sessions whose sockets belong to the server's io_context, so it
  // is cleared while `server` still exists.
  dispatcher.clear();
  if (line.options.count("nats")) close_nats_library();
  return {};
}

}  // namespace tolva::cp
