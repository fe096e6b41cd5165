#pragma once

// The HTTP and WebSocket server around the routes. Its library stays inside server.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "control-plane/service.hpp"
#include "lib/base/result.hpp"

namespace tolva::cp {

struct ServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8480;
  int threads = 4;
  // A client has this long to send each request whole, and to take each piece of an answer.
  std::uint64_t read_deadline_ms = 15000;
  std::size_t max_connections = 20000;
  // So that one address cannot take every connection.
  std::size_t max_connections_per_address = 512;
  // A node connection that stays silent this long (pings unanswered) is closed.
  std::uint64_t node_idle_ms = 120000;
  // The address of a reverse proxy whose X-Forwarded-For names the client, for the rate limits
  // and the log; empty when there is none.
  std::string trusted_proxy;
  // How often the dispatcher's deadlines are looked at.
  std::uint64_t tick_ms = 250;
  // Where the one line per request, job and node connection goes.
  std::function<void(const std::string&)> log;
};

class Server {
 public:
  static Result<std::unique_ptr<Server>> create(Service& service, ServerOptions options);
  virtual ~Server() = default;
  virtual std::uint16_t port() const = 0;
  // Serves until SIGINT or SIGTERM, or `stop`.
  virtual void run() = 0;
  virtual void stop() = 0;
};

}  // namespace tolva::cp
