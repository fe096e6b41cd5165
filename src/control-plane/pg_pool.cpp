#include "control-plane/pg_pool.hpp"

#include "control-plane/storage.hpp"

namespace tolva::cp::pg {

namespace {

std::string first_line(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  auto end = s.find('\n');
  return end == std::string::npos ? s : s.substr(0, end);
}

}  // namespace

Lease::~Lease() {
  if (c_) pool_->give_back(std::move(c_), lost_);
}

void Lease::lost() {
  lost_ = true;
}

Pool::Pool(std::string url, PoolSettings settings) : url_(std::move(url)), settings_(settings) {}

Result<Conn> Pool::connect() {
  auto timeout = std::to_string(settings_.connect_timeout_s);
  auto options = "-c statement_timeout=" + std::to_string(settings_.statement_timeout_ms);
  // Settings the URL may replace (its `options` replace the statement timeout), then the URL,
  // then bounds that hold whatever it says; keepalives notice a peer that went away unsaid.
  const char* keys[] = {
      "application_name",    "options",          "dbname", "connect_timeout", "keepalives_idle",
      "keepalives_interval", "keepalives_count", nullptr};
  const char* values[] = {"tolva-control-plane",
                          options.c_str(),
                          url_.c_str(),
                          timeout.c_str(),
                          "10",
                          "5",
                          "3",
                          nullptr};
  Conn conn(PQconnectdbParams(keys, values, 1));
  if (!conn) return fail("out of memory");
  if (PQstatus(conn.get()) != CONNECTION_OK) return fail(first_line(PQerrorMessage(conn.get())));
  // The server's notices ("already exists, skipping") are not the service's log.
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  return conn;
}

Result<Lease> Pool::acquire() {
  std::unique_lock lock(mu_);
  auto deadline = std::chrono::steady_clock::now() + settings_.acquire_timeout;
  for (;;) {
    while (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      if (c->generation == generation_) return Lease(this, std::move(c));
      // Opened before a connection was lost: likely dropped by the same restart.
      --open_;
    }
    auto now = std::chrono::steady_clock::now();
    if (now < down_until_) return unavailable_error(last_error_);
    if (open_ < settings_.size) break;
    if (freed_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
        open_ >= settings_.size)
      return unavailable_error("all " + std::to_string(settings_.size) + " connections are busy");
  }
  ++open_;
  auto generation = generation_;
  lock.unlock();
  auto conn = connect();
  lock.lock();
  if (!conn) {
    --open_;
    down_until_ = std::chrono::steady_clock::now() + settings_.retry_after;
    last_error_ = conn.error();
    freed_.notify_one();
    return unavailable_error(last_error_);
  }
  auto c = std::make_unique<Connection>();
  c->conn = std::move(*conn);
  c->generation = generation;
  return Lease(this, std::move(c));
}

void Pool::give_back(std::unique_ptr<Connection> c, bool lost) {
  std::lock_guard lock(mu_);
  if (lost || PQstatus(c->conn.get()) != CONNECTION_OK) {
    --open_;
    // The idle ones opened with it go too; those opened since are newer than the loss.
    if (c->generation == generation_) ++generation_;
    c.reset();
  } else if (c->generation != generation_ || PQtransactionStatus(c->conn.get()) != PQTRANS_IDLE) {
    // Older than a lost one, or left inside a transaction that did not end.
    --open_;
    c.reset();
  } else {
    idle_.push_back(std::move(c));
  }
  freed_.notify_one();
}

}  // namespace tolva::cp::pg
