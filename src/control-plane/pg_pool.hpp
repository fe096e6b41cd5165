#pragma once

// A bounded pool of libpq connections to one PostgreSQL database. A connection the server
// dropped is thrown away with every idle one opened before it (a restarted server drops them
// all), and the next use connects anew; while the server cannot be reached, uses fail at once
// with an error that `storage_unavailable` recognises.

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/base/c_ptr.hpp"
#include "lib/base/result.hpp"

namespace tolva::cp::pg {

using Conn = CPtr<PGconn, PQfinish>;
using Res = CPtr<PGresult, PQclear>;

struct PoolSettings {
  std::size_t size = 8;
  // How long a use waits for a free connection before it gives up.
  std::chrono::milliseconds acquire_timeout{5000};
  // After a failed connect, uses fail without trying again for this long.
  std::chrono::milliseconds retry_after{250};
  int connect_timeout_s = 3;
  int statement_timeout_ms = 10000;
};

class Pool;

// One connection, held while a use lasts, and the statements already prepared on it.
struct Connection {
  Conn conn;
  std::uint64_t generation = 0;
  std::vector<bool> prepared;
};

// A connection taken from the pool; it goes back when the Lease goes, unless it was lost.
class Lease {
 public:
  Lease(Pool* pool, std::unique_ptr<Connection> c) : pool_(pool), c_(std::move(c)) {}
  Lease(Lease&& other) noexcept = default;
  Lease& operator=(Lease&&) = delete;
  ~Lease();

  PGconn* get() const { return c_->conn.get(); }
  Connection& connection() { return *c_; }
  // The server dropped this connection: it is closed instead of going back.
  void lost();

 private:
  Pool* pool_;
  std::unique_ptr<Connection> c_;
  bool lost_ = false;
};

class Pool {
 public:
  Pool(std::string url, PoolSettings settings);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  Result<Lease> acquire();

 private:
  friend class Lease;
  void give_back(std::unique_ptr<Connection> c, bool lost);
  Result<Conn> connect();

  const std::string url_;
  const PoolSettings settings_;
  std::mutex mu_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_ = 0;
  std::uint64_t generation_ = 0;
  std::chrono::steady_clock::time_point down_until_{};
  std::string last_error_;
};

}  // namespace tolva::cp::pg
