/*
 * Stores the control plane's records in one SQLite file over a single connection. Opening it sets
 * up the connection and brings the schema up to date before the storage is handed out. The public
 * operations take the mutex, fetch a cached statement, and bind, step and read it through `Use`;
 * the private helpers rely on the mutex being held already, and it cannot be locked twice. Writes
 * that must stand or fall together go through `transaction`, and several methods learn their
 * answer from the number of rows the last write changed.
 */
#include "control-plane/sqlite_storage.hpp"

#include <sqlite3.h>

#include <map>
#include <mutex>
#include <system_error>

#include "control-plane/base64url.hpp"
#include "control-plane/migrations.hpp"
#include "control-plane/sqlite_statement.hpp"

namespace tolva::cp {

namespace {

using sqlite::Db;
using sqlite::Stmt;
using sqlite::Use;

// The columns `read_device` reads, in its order.
#define TOLVA_DEVICE_COLUMNS                                                         \
  "id, public_key, platform, role, app_version, account_id, org_id, registered_ms, " \
  "last_seen_ms, capabilities, contribution, share_compute, paused"

// The indexes follow the column list above, so a column added in the middle shifts all those after
// it in both places. A public key that does not decode becomes empty, and `signature_valid` then
// refuses it by its length.
DeviceRecord read_device(const Use& u) {
  DeviceRecord d;
  d.id = u.col_text(0);
  d.public_key = base64url_decode(u.col_text(1)).value_or("");
  d.platform = u.col_text(2);
  d.role = u.col_text(3);
  d.app_version = u.col_text(4);
  d.account_id = u.col_text(5);
  d.org_id = u.col_opt_text(6);
  d.registered_ms = u.col_u64(7);
  d.last_seen_ms = u.col_opt_u64(8);
  d.capabilities_json = u.col_text(9);
  d.contribution_json = u.col_text(10);
  d.share_compute = u.col_u64(11) != 0;
  d.paused = u.col_u64(12) != 0;
  return d;
}

// Statements used from two places: the cache knows a statement by its text's address.
const char* const kStoreHeartbeat =
    "UPDATE devices SET last_seen_ms = ?, capabilities = ?, contribution = ?, "
    "share_compute = ?, paused = ? WHERE id = ?";
// Moves a mark forwards only. With 100 stored, 101 updates the row and counts as one change; 100
// or 99 fails the WHERE, changes nothing and raises no error. The first request for a device and
// purpose inserts its row. Callers therefore read the change count to tell fresh from replayed.
const char* const kAcceptSigned =
    "INSERT INTO signed_marks (device_id, purpose, last_ts) VALUES (?, ?, ?) "
    "ON CONFLICT (device_id, purpose) DO UPDATE SET last_ts = excluded.last_ts "
    "WHERE signed_marks.last_ts < excluded.last_ts";

OrgRecord read_org(const Use& u) {
  return OrgRecord{u.col_text(0), u.col_text(1), u.col_text(2), u.col_text(3), u.col_u64(4)};
}

class SqliteStorage final : public Storage {
 public:
  explicit SqliteStorage(Db db) : db_(std::move(db)) {}

  // Each step runs in a transaction of its own together with the row that records its version, so
  // an interrupted step leaves no trace and runs again at the next opening, while the steps before
  // it stay applied.
  Status migrate() {
    std::lock_guard lock(mu_);
    TRY(
        exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
             "applied_ms BIGINT NOT NULL)"));
    for (const auto& step : migrations()) {
      bool applied = false;
      {
        // The inner scope resets this lookup at once. The steps share one cached statement, and
        // one left standing on its row would keep a read open during the SQL that follows.
        Use u = use("SELECT 1 FROM schema_migrations WHERE version = ?");
        u.u64(static_cast<std::uint64_t>(step.version));
        applied = u.row();
        TRY(u.status());
      }
      if (applied) continue;
      TRY(exec("BEGIN IMMEDIATE"));
      // TRY returns from the function it stands in. Inside this lambda the error lands in `s` and
      // the rollback below still runs; directly in the loop it would leave with the transaction
      // open.
      Status s = [&]() -> Status {
        for (const char* sql : step.statements) TRY(exec(sql));
        Use u = use("INSERT INTO schema_migrations (version, applied_ms) VALUES (?, 0)");
        u.u64(static_cast<std::uint64_t>(step.version));
        return u.run();
      }();
      if (!s) {
        (void)exec("ROLLBACK");
        return s;
      }
      TRY(exec("COMMIT"));
    }
    return {};
  }

  // A new device gets an account of its own under the same id, which `link_device` can later
  // replace. The account row goes in first, so the device's account_id names an existing row, and
  // a failure of either insert leaves neither.
  Status add_device(const NewDevice& d) override {
    std::lock_guard lock(mu_);
    return transaction([&]() -> Status {
      TRY(use("INSERT INTO accounts (id, created_ms) VALUES (?, ?)")
              .text(d.id)
              .u64(d.registered_ms)
              .run());
      return use("INSERT INTO devices (id, public_key, platform, role, app_version, account_id, "
                 "registered_ms) VALUES (?, ?, ?, ?, ?, ?, ?)")
          .text(d.id)
          .text(base64url_encode(d.public_key))
          .text(d.platform)
          .text(d.role)
          .text(d.app_version)
          .text(d.id)
          .u64(d.registered_ms)
          .run();
    });
  }

  Result<std::optional<DeviceRecord>> device(const std::string& id) override {
    std::lock_guard lock(mu_);
    Use u = use("SELECT " TOLVA_DEVICE_COLUMNS " FROM devices WHERE id = ?");
    u.text(id);
    std::optional<DeviceRecord> out;
    if (u.row()) out = read_device(u);
    // `row` returns false both for an unknown id and for a failed read. Only the status separates
    // them, so it is checked before an empty result is returned.
    TRY(u.status());
    return out;
  }

  Result<std::vector<DeviceRecord>> devices() override {
    std::lock_guard lock(mu_);
    // The id settles the order of devices registered in the same millisecond, which keeps the
    // listing stable between calls.
    return rows("SELECT " TOLVA_DEVICE_COLUMNS " FROM devices ORDER BY registered_ms, id", nullptr);
  }

  Result<std::vector<DeviceRecord>> account_devices(const std::string& account_id) override {
    std::lock_guard lock(mu_);
    return rows("SELECT " TOLVA_DEVICE_COLUMNS
                " FROM devices WHERE account_id = ? ORDER BY registered_ms, id",
                &account_id);
  }

  Result<bool> account_exists(const std::string& account_id) override {
    std::lock_guard lock(mu_);
    Use u = use("SELECT 1 FROM accounts WHERE id = ?");
    u.text(account_id);
    bool found = u.row();
    TRY(u.status());
    return found;
  }

  Result<bool> link_device(const std::string& device_id, const std::string& account_id) override {
    std::lock_guard lock(mu_);
    TRY(use("UPDATE devices SET account_id = ? WHERE id = ?")
            .text(account_id)
            .text(device_id)
            .run());
    // False means that no device has this id. Linking a device to the account it already has still
    // counts as one change, because SQLite counts the rows matched and not the values altered.
    return sqlite3_changes(db_.get()) == 1;
  }

  Status store_heartbeat(const HeartbeatRecord& h) override {
    std::lock_guard lock(mu_);
    return write_heartbeat(h);
  }

  // The mark and the heartbeat commit together. If the heartbeat cannot be written the mark is
  // rolled back too, so the device can send the same request again without its being taken for a
  // replay.
  Result<bool> accept_heartbeat(const HeartbeatRecord& h, const std::string& purpose,
                                std::uint64_t timestamp) override {
    std::lock_guard lock(mu_);
    bool fresh = false;
    TRY(transaction([&]() -> Status {
      TRY(use(kAcceptSigned).text(h.device_id).text(purpose).u64(timestamp).run());
      // The count belongs to the last write on the connection, so it must be read before
      // `write_heartbeat` runs its own UPDATE.
      fresh = sqlite3_changes(db_.get()) == 1;
      // A replay is an answer and not an error: the transaction commits with nothing changed and
      // the caller gets false.
      if (!fresh) return {};
      return write_heartbeat(h);
    }));
    return fresh;
  }

  Result<std::uint64_t> count_devices() override {
    std::lock_guard lock(mu_);
    return count("SELECT COUNT(*) FROM devices", std::nullopt);
  }

  Result<std::uint64_t> count_devices_seen_since(std::uint64_t since_ms) override {
    std::lock_guard lock(mu_);
    // The bound is inclusive. A device whose last_seen_ms is NULL fails the comparison and is not
    // counted.
    return count("SELECT COUNT(*) FROM devices WHERE last_seen_ms >= ?", since_ms);
  }

  // Comparing with the stored mark and moving it are one statement, so no other writer can come
  // between the two. True means that the timestamp was newer, or the first for this device and
  // purpose.
  Result<bool> accept_signed(const std::string& device_id, const std::string& purpose,
                             std::uint64_t timestamp) override {
    std::lock_guard lock(mu_);
    TRY(use(kAcceptSigned).text(device_id).text(purpose).u64(timestamp).run());
    return sqlite3_changes(db_.get()) == 1;
  }

  Status add_org(const OrgRecord& o) override {
    std::lock_guard lock(mu_);
    return use("INSERT INTO orgs (id, name, policy, join_code_hash, created_ms) "
               "VALUES (?, ?, ?, ?, ?)")
        .text(o.id)
        .text(o.name)
        .text(o.policy_json)
        .text(o.join_code_hash)
        .u64(o.created_ms)
        .run();
  }

  Result<std::optional<OrgRecord>> org(const std::string& id) override {
    std::lock_guard lock(mu_);
    return one_org("SELECT id, name, policy, join_code_hash, created_ms FROM orgs WHERE id = ?",
                   id);
  }

  Result<std::optional<OrgRecord>> org_by_join_hash(const std::string& hash) override {
    std::lock_guard lock(mu_);
    return one_org(
        "SELECT id, name, policy, join_code_hash, created_ms FROM orgs WHERE join_code_hash = ?",
        hash);
  }

  Status set_device_org(const std::string& device_id, const std::string& org_id) override {
    std::lock_guard lock(mu_);
    // An unknown device id still gives success, since an UPDATE that matches no row is no error
    // and the change count is not read here.
    return use("UPDATE devices SET org_id = ? WHERE id = ?").text(org_id).text(device_id).run();
  }

  Status add_template(const TemplateRecord& t) override {
    std::lock_guard lock(mu_);
    return use("INSERT INTO templates (id, publisher_device, org_id, body, installs, created_ms) "
               "VALUES (?, ?, ?, ?, ?, ?)")
        .text(t.id)
        .text(t.publisher_device)
        .opt_text(t.org_id)
        .text(t.body_json)
        .u64(t.installs)
        .u64(t.created_ms)
        .run();
  }

  Result<std::vector<TemplateRecord>> templates(const std::optional<std::string>& org_id,
                                                std::size_t limit) override {
    std::lock_guard lock(mu_);
    // Without an organisation, `org_id = NULL` matches nothing, leaving the public ones.
    Use u =
        use("SELECT id, publisher_device, org_id, body, installs, created_ms FROM templates "
            "WHERE org_id IS NULL OR org_id = ? ORDER BY created_ms DESC, id LIMIT ?");
    // Newest come first and ties go by id, so the limit cuts the list at the same place each time.
    u.opt_text(org_id).u64(limit);
    std::vector<TemplateRecord> out;
    while (u.row())
      out.push_back(TemplateRecord{u.col_text(0), u.col_text(1), u.col_opt_text(2), u.col_text(3),
                                   u.col_u64(4), u.col_u64(5)});
    TRY(u.status());
    return out;
  }

  Result<std::uint64_t> count_templates_by(const std::string& device_id) override {
    std::lock_guard lock(mu_);
    Use u = use("SELECT COUNT(*) FROM templates WHERE publisher_device = ?");
    u.text(device_id);
    // COUNT(*) yields one row even when nothing matches, so the fallback 0 arises only when the
    // step failed, and the status check then returns the error in its place.
    std::uint64_t n = u.row() ? u.col_u64(0) : 0;
    TRY(u.status());
    return n;
  }

  Status add_key(const std::string& key_hash, const std::string& account_id,
                 std::uint64_t created_ms) override {
    std::lock_guard lock(mu_);
    return use("INSERT INTO consumer_keys (key_hash, account_id, created_ms) VALUES (?, ?, ?)")
        .text(key_hash)
        .text(account_id)
        .u64(created_ms)
        .run();
  }

  Result<std::optional<std::string>> key_account(const std::string& key_hash) override {
    std::lock_guard lock(mu_);
    Use u = use("SELECT account_id FROM consumer_keys WHERE key_hash = ?");
    u.text(key_hash);
    std::optional<std::string> out;
    if (u.row()) out = u.col_text(0);
    TRY(u.status());
    return out;
  }

  // Refills the bucket for the time passed, caps it at `burst`, and spends one token if at least
  // one is there. With 60 per minute and 0.5 tokens at 1000, a call at 2000 finds 1.5, stores 0.5
  // and returns true. A call at 1400 finds 0.9 and returns false; the row stays as it was, so the
  // refill goes on counting from 1000. A key without a row starts with `burst` - 1 tokens.
  Result<bool> take_token(const std::string& key, double burst, double per_minute,
                          std::uint64_t now_ms) override {
    std::lock_guard lock(mu_);
    // One statement reads, refills and spends, so two services on the same file cannot both take
    // the last token. The MAX on at_ms matters when a caller's clock is behind: the stored time
    // never goes back, which would refill the same span twice. The numbered placeholders let
    // `burst` serve twice while the binds keep the order of the parameters.
    TRY(use("INSERT INTO rate_buckets (key, tokens, at_ms, burst, per_minute) "
            "VALUES (?1, ?2 - 1, ?4, ?2, ?3) ON CONFLICT (key) DO UPDATE SET "
            "tokens = MIN(excluded.burst, rate_buckets.tokens + MAX(0, excluded.at_ms - "
            "rate_buckets.at_ms) * excluded.per_minute / 60000.0) - 1, "
            "at_ms = MAX(rate_buckets.at_ms, excluded.at_ms), burst = excluded.burst, "
            "per_minute = excluded.per_minute "
            "WHERE MIN(excluded.burst, rate_buckets.tokens + MAX(0, excluded.at_ms - "
            "rate_buckets.at_ms) * excluded.per_minute / 60000.0) >= 1")
            .text(key)
            .real(burst)
            .real(per_minute)
            .u64(now_ms)
            .run());
    return sqlite3_changes(db_.get()) == 1;
  }

  // A full bucket can go because a missing one behaves the same: the next call leaves `burst` - 1
  // tokens either way. Each row is judged by its own stored burst and rate, so buckets of
  // different limits can be swept together.
  Status forget_full_buckets(std::uint64_t now_ms) override {
    std::lock_guard lock(mu_);
    return use("DELETE FROM rate_buckets "
               "WHERE tokens + MAX(0, ? - at_ms) * per_minute / 60000.0 >= burst")
        .u64(now_ms)
        .run();
  }

  Status record_job(const JobRecord& j, const std::string& node_account) override {
    std::lock_guard lock(mu_);
    return transaction([&]() -> Status {
      TRY(use("INSERT INTO jobs (id, consumer_account, node_device, model_id, outcome, "
              "started_ms, ended_ms, input_tokens, output_tokens) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
              .text(j.id)
              .text(j.consumer_account)
              .text(j.node_device)
              .text(j.model_id)
              .text(j.outcome)
              .u64(j.started_ms)
              .u64(j.ended_ms)
              .u64(j.input_tokens)
              .u64(j.output_tokens)
              .run());
      // The job row is kept whatever the outcome, but tokens count towards usage only for a
      // finished job whose node account is known. Returning success here commits the job row
      // alone.
      if (j.outcome != "done" || node_account.empty()) return {};
      TRY(use("INSERT INTO usage (account_id, consumed_input, consumed_output) VALUES (?, ?, ?) "
              "ON CONFLICT (account_id) DO UPDATE SET "
              "consumed_input = usage.consumed_input + excluded.consumed_input, "
              "consumed_output = usage.consumed_output + excluded.consumed_output")
              .text(j.consumer_account)
              .u64(j.input_tokens)
              .u64(j.output_tokens)
              .run());
      // The same tokens are booked twice, as consumed by one account and as served by the other.
      // For 100 in and 20 out, an account using its own node gains 100 and 20 in both pairs of
      // columns of its single row.
      return use("INSERT INTO usage (account_id, served_input, served_output) VALUES (?, ?, ?) "
                 "ON CONFLICT (account_id) DO UPDATE SET "
                 "served_input = usage.served_input + excluded.served_input, "
                 "served_output = usage.served_output + excluded.served_output")
          .text(node_account)
          .u64(j.input_tokens)
          .u64(j.output_tokens)
          .run();
    });
  }

  Result<UsageRecord> usage(const std::string& account_id) override {
    std::lock_guard lock(mu_);
    Use u =
        use("SELECT consumed_input, consumed_output, served_input, served_output FROM usage "
            "WHERE account_id = ?");
    u.text(account_id);
    UsageRecord out;
    // An account with no recorded usage has no row and gets the default record, not an error.
    if (u.row()) out = UsageRecord{u.col_u64(0), u.col_u64(1), u.col_u64(2), u.col_u64(3)};
    TRY(u.status());
    return out;
  }

 private:
  // A statement prepared once per connection; `sql` is always a literal or a static string, so
  // its address names it.
  Use use(const char* sql) {
    // The same text yields the same statement, so two uses of one text must not be alive at once:
    // they would share bindings and position, and the first to go would reset the other.
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
      sqlite3_stmt* raw = nullptr;
      // On failure `raw` stays null, and `Use` turns that into an error at its first step. The
      // persistent flag tells SQLite that the statement will be kept for long.
      sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
      it = cache_.emplace(sql, Stmt(raw)).first;
    }
    return Use(db_.get(), it->second.get());
  }

  // Called with mu_ held.
  Status write_heartbeat(const HeartbeatRecord& h) {
    // The device id is bound last because its placeholder stands in the WHERE clause, after the
    // five values being set.
    return use(kStoreHeartbeat)
        .u64(h.seen_ms)
        .text(h.capabilities_json)
        .text(h.contribution_json)
        .flag(h.share_compute)
        .flag(h.paused)
        .text(h.device_id)
        .run();
  }

  // For SQL that is not kept in the statement cache, such as the migration steps. SQLite allocates
  // the message, so it is copied before it is freed.
  Status exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
    std::string text = message ? message : sqlite3_errmsg(db_.get());
    sqlite3_free(message);
    return fail("database: " + text);
  }

  // Its three statements are prepared once, like every other: a heartbeat runs in one.
  template <class F>
  Status transaction(F body) {
    // IMMEDIATE takes the write lock at the start, so the wait for another writer falls here and
    // not between the statements of `body`. SQLite refuses a BEGIN inside a transaction, so `body`
    // must not call this again.
    TRY(use("BEGIN IMMEDIATE").run());
    Status s = body();
    if (!s) {
      (void)use("ROLLBACK").run();
      // The caller gets the error that stopped the body; the result of the rollback is dropped so
      // that it cannot hide the cause.
      return s;
    }
    return use("COMMIT").run();
  }

  Result<std::vector<DeviceRecord>> rows(const char* sql, const std::string* arg) {
    Use u = use(sql);
    // A null `arg` is for SQL without a placeholder.
    if (arg) u.text(*arg);
    std::vector<DeviceRecord> out;
    while (u.row()) out.push_back(read_device(u));
    TRY(u.status());
    return out;
  }

  Result<std::uint64_t> count(const char* sql, std::optional<std::uint64_t> arg) {
    Use u = use(sql);
    if (arg) u.u64(*arg);
    std::uint64_t n = u.row() ? u.col_u64(0) : 0;
    TRY(u.status());
    return n;
  }

  Result<std::optional<OrgRecord>> one_org(const char* sql, const std::string& arg) {
    Use u = use(sql);
    u.text(arg);
    std::optional<OrgRecord> out;
    if (u.row()) out = read_org(u);
    TRY(u.status());
    return out;
  }

  // Held from a write until its change count has been read, since the count belongs to the
  // connection and another thread's write would replace it. It guards the statement cache as well.
  std::mutex mu_;
  // Statements are finalised before the connection closes: members go in reverse order.
  Db db_;
  std::map<const char*, Stmt> cache_;
};

}  // namespace

Result<std::unique_ptr<Storage>> open_sqlite_storage(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return fail("cannot create " + data_dir.string() + ": " + ec.message());
  auto file = data_dir / "control-plane.sqlite3";
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(file.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  // SQLite can hand back a connection even when opening fails, and it still has to be closed, so
  // it gets an owner before the result is looked at. The error text is read from it while it is
  // open.
  Db db(raw);
  if (rc != SQLITE_OK)
    return fail("cannot open " + file.string() + ": " +
                (raw ? sqlite3_errmsg(raw) : "out of memory"));
  sqlite3_busy_timeout(db.get(), 5000);
  auto storage = std::make_unique<SqliteStorage>(std::move(db));
  // WAL lets the administration commands work beside a running service; NORMAL keeps every
  // commit atomic and durable up to the last checkpoint, at a fraction of FULL's fsyncs.
  for (const char* pragma :
       {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON"}) {
    // `raw` still points at the connection that `storage` now owns. The foreign key setting lasts
    // only as long as the connection and is ignored inside a transaction, so it is made at each
    // opening, before `migrate` begins its own.
    char* message = nullptr;
    if (sqlite3_exec(raw, pragma, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : "unknown error";
      sqlite3_free(message);
      return fail("database: " + text);
    }
  }
  // A failed migration returns the error and destroys `storage`, which closes the connection, so
  // callers never receive a storage whose schema is only partly up to date.
  TRY(storage->migrate());
  return std::unique_ptr<Storage>(std::move(storage));
}

}  // namespace tolva::cp
