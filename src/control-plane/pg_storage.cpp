/*
 * Keeps the service's records in PostgreSQL through a pool of connections. A call leases a
 * connection, runs statements prepared on it at first use, and turns the text results into
 * records. Single statements go through `one`, groups that must take effect together through
 * `transaction`. Where several services may race, as for signed marks and tokens, one SQL
 * statement both decides and writes, and its count of changed rows is the answer. Failures are
 * sorted into those that may pass soon and the rest.
 */
#include "control-plane/pg_storage.hpp"

#include <array>
#include <charconv>
#include <optional>

#include "control-plane/base64url.hpp"
#include "control-plane/migrations.hpp"

namespace tolva::cp {

namespace {

using pg::Lease;
using pg::Res;

// Every statement with parameters, prepared once per connection under its index.
enum class Q : std::size_t {
  migration_applied,
  migration_done,
  add_account,
  add_device,
  device,
  devices,
  account_devices,
  account_exists,
  link_device,
  store_heartbeat,
  accept_heartbeat,
  count_devices,
  count_seen_since,
  accept_signed,
  add_org,
  org,
  org_by_join_hash,
  set_device_org,
  add_template,
  templates,
  count_templates_by,
  add_key,
  key_account,
  add_job,
  add_consumed,
  add_served,
  usage,
  take_token,
  forget_full_buckets,
  // Not a statement: as the last member its value is the number of statements, which sizes kSql.
  count_
};

// read_device reads these columns by position, so a change of order or a column put in the middle
// must be made there too. read_org depends on the organisation columns in the same way.
#define TOLVA_DEVICE_COLUMNS                                                         \
  "id, public_key, platform, role, app_version, account_id, org_id, registered_ms, " \
  "last_seen_ms, capabilities, contribution, share_compute, paused"
#define TOLVA_ORG_COLUMNS "id, name, policy, join_code_hash, created_ms"

// The order must be that of Q, because a statement is found by the number of its enumerator. An
// entry too many does not compile, but one too few leaves a null pointer at the end, and swapped
// entries go unnoticed by the compiler.
constexpr std::array<const char*, static_cast<std::size_t>(Q::count_)> kSql = {
    "SELECT 1 FROM schema_migrations WHERE version = $1",
    "INSERT INTO schema_migrations (version, applied_ms) VALUES ($1, $2)",
    "INSERT INTO accounts (id, created_ms) VALUES ($1, $2)",
    "INSERT INTO devices (id, public_key, platform, role, app_version, account_id, "
    "registered_ms) VALUES ($1, $2, $3, $4, $5, $1, $6)",
    "SELECT " TOLVA_DEVICE_COLUMNS " FROM devices WHERE id = $1",
    "SELECT " TOLVA_DEVICE_COLUMNS " FROM devices ORDER BY registered_ms, id",
    "SELECT " TOLVA_DEVICE_COLUMNS " FROM devices WHERE account_id = $1 ORDER BY registered_ms, id",
    "SELECT 1 FROM accounts WHERE id = $1",
    "UPDATE devices SET account_id = $1 WHERE id = $2",
    "UPDATE devices SET last_seen_ms = $1, capabilities = $2, contribution = $3, "
    "share_compute = $4, paused = $5 WHERE id = $6",
    // One round trip: the mark, and the heartbeat only when the mark moved.
    "WITH mark AS (INSERT INTO signed_marks (device_id, purpose, last_ts) "
    "VALUES ($6, $7, $8) ON CONFLICT (device_id, purpose) "
    "DO UPDATE SET last_ts = excluded.last_ts WHERE signed_marks.last_ts < excluded.last_ts "
    "RETURNING 1) "
    "UPDATE devices SET last_seen_ms = $1, capabilities = $2, contribution = $3, "
    "share_compute = $4, paused = $5 WHERE id = $6 AND EXISTS (SELECT 1 FROM mark)",
    "SELECT COUNT(*) FROM devices",
    "SELECT COUNT(*) FROM devices WHERE last_seen_ms >= $1",
    "INSERT INTO signed_marks (device_id, purpose, last_ts) VALUES ($1, $2, $3) "
    "ON CONFLICT (device_id, purpose) DO UPDATE SET last_ts = excluded.last_ts "
    "WHERE signed_marks.last_ts < excluded.last_ts",
    "INSERT INTO orgs (" TOLVA_ORG_COLUMNS ") VALUES ($1, $2, $3, $4, $5)",
    "SELECT " TOLVA_ORG_COLUMNS " FROM orgs WHERE id = $1",
    "SELECT " TOLVA_ORG_COLUMNS " FROM orgs WHERE join_code_hash = $1",
    "UPDATE devices SET org_id = $1 WHERE id = $2",
    "INSERT INTO templates (id, publisher_device, org_id, body, installs, created_ms) "
    "VALUES ($1, $2, $3, $4, $5, $6)",
    // Without an organisation, `org_id = NULL` matches nothing, leaving the public ones.
    "SELECT id, publisher_device, org_id, body, installs, created_ms FROM templates "
    "WHERE org_id IS NULL OR org_id = $1 ORDER BY created_ms DESC, id LIMIT $2",
    "SELECT COUNT(*) FROM templates WHERE publisher_device = $1",
    "INSERT INTO consumer_keys (key_hash, account_id, created_ms) VALUES ($1, $2, $3)",
    "SELECT account_id FROM consumer_keys WHERE key_hash = $1",
    "INSERT INTO jobs (id, consumer_account, node_device, model_id, outcome, started_ms, "
    "ended_ms, input_tokens, output_tokens) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
    "INSERT INTO usage (account_id, consumed_input, consumed_output) VALUES ($1, $2, $3) "
    "ON CONFLICT (account_id) DO UPDATE SET "
    "consumed_input = usage.consumed_input + excluded.consumed_input, "
    "consumed_output = usage.consumed_output + excluded.consumed_output",
    "INSERT INTO usage (account_id, served_input, served_output) VALUES ($1, $2, $3) "
    "ON CONFLICT (account_id) DO UPDATE SET "
    "served_input = usage.served_input + excluded.served_input, "
    "served_output = usage.served_output + excluded.served_output",
    "SELECT consumed_input, consumed_output, served_input, served_output FROM usage "
    "WHERE account_id = $1",
    // The row's lock makes services taking from one bucket at once take turns.
    "INSERT INTO rate_buckets (key, tokens, at_ms, burst, per_minute) "
    "VALUES ($1, CAST($2 AS DOUBLE PRECISION) - 1, $4, CAST($2 AS DOUBLE PRECISION), $3) "
    "ON CONFLICT (key) DO UPDATE SET "
    "tokens = LEAST(excluded.burst, rate_buckets.tokens + GREATEST(0, excluded.at_ms - "
    "rate_buckets.at_ms) * excluded.per_minute / 60000.0) - 1, "
    "at_ms = GREATEST(rate_buckets.at_ms, excluded.at_ms), burst = excluded.burst, "
    "per_minute = excluded.per_minute "
    "WHERE LEAST(excluded.burst, rate_buckets.tokens + GREATEST(0, excluded.at_ms - "
    "rate_buckets.at_ms) * excluded.per_minute / 60000.0) >= 1",
    "DELETE FROM rate_buckets "
    "WHERE tokens + GREATEST(0, CAST($1 AS BIGINT) - at_ms) * per_minute / 60000.0 >= burst",
};

// A parameter in text form; nothing is SQL NULL.
using Param = std::optional<std::string>;
Param num(std::uint64_t v) {
  return std::to_string(v);
}
Param real(double v) {
  char text[64];
  auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}
// Written as digits because read_device reads the flags back as numbers and compares them with 0.
Param flag(bool v) {
  return std::string(v ? "1" : "0");
}

// Server messages can go on with further lines, such as the place in the statement. "ERROR:
// x\nLINE 1: y\n" gives "ERROR: x", and a null pointer gives an empty text.
std::string first_line(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  auto end = s.find('\n');
  return end == std::string::npos ? s : s.substr(0, end);
}

// A failed result, as the error callers see: a lost connection, a server shutting down or
// short of resources, or a statement cut by its timeout may pass a moment later.
Error failure(Lease& lease, const PGresult* r) {
  // There may be no result at all, for instance when the statement could not be sent; the code
  // then stays empty and the message is taken from the connection.
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  std::string code = state ? state : "";
  std::string message = first_line(r ? PQresultErrorMessage(r) : nullptr);
  if (message.empty()) message = first_line(PQerrorMessage(lease.get()));
  bool bad = PQstatus(lease.get()) != CONNECTION_OK;
  // Marking the lease makes the pool close the connection and, if it is of the current generation,
  // discard the idle ones opened before the loss. An error on a connection that still stands does
  // not mark it, so it can be used again.
  if (bad) lease.lost();
  // The first two characters of an SQLSTATE are its class: a statement cut by its timeout reports
  // 57014 and so falls under 57.
  if (bad || code.rfind("08", 0) == 0 || code.rfind("57", 0) == 0 || code.rfind("53", 0) == 0)
    return unavailable_error(message);
  return fail("database: " + message);
}

// A missing result counts as a fatal error. The result stays owned here until `failure` has read
// its code and message.
Result<Res> check(Lease& lease, Res r) {
  auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
  return failure(lease, r.get());
}

// Prepares the statement if this connection has not seen it yet, then executes it. Preparing at
// first use also lets the migrations create the tables before the statements that name them reach
// the server. The parameters must come in the order of $1, $2 and so on.
Result<Res> run(Lease& lease, Q q, std::initializer_list<Param> params) {
  auto i = static_cast<std::size_t>(q);
  auto& c = lease.connection();
  // A new connection comes with an empty list; it gets one false entry per statement here.
  if (c.prepared.size() != kSql.size()) c.prepared.assign(kSql.size(), false);
  std::string name = "q" + std::to_string(i);
  if (!c.prepared[i]) {
    // No parameter types are given, so the server infers them from the statement; this is why some
    // SQL above has a CAST.
    TRY(check(lease, Res(PQprepare(lease.get(), name.c_str(), kSql[i],
                                   static_cast<int>(params.size()), nullptr))));
    // Set only after success, so a failed prepare is tried again. The mark remains right after a
    // rollback, as prepared statements outlive it.
    c.prepared[i] = true;
  }
  std::vector<const char*> values;
  values.reserve(params.size());
  // The pointers refer to the strings in `params`, which live until the call ends; a null pointer
  // is sent as SQL NULL. Without lengths, each text ends at its first zero byte.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  return check(lease, Res(PQexecPrepared(lease.get(), name.c_str(), static_cast<int>(values.size()),
                                         values.data(), nullptr, nullptr, 0)));
}

// For SQL without parameters, such as transaction control and schema changes; it is sent as text
// and not prepared.
Status simple(Lease& lease, const char* sql) {
  TRY(check(lease, Res(PQexec(lease.get(), sql))));
  return {};
}

// For INSERT and UPDATE the server reports the number of rows written. An upsert whose WHERE fails
// writes none, so it gives "0" and false here.
bool changed_one(const Res& r) {
  return std::string_view(PQcmdTuples(r.get())) == "1";
}

std::string text(const Res& r, int row, int col) {
  return std::string(PQgetvalue(r.get(), row, col),
                     static_cast<std::size_t>(PQgetlength(r.get(), row, col)));
}
// libpq returns an empty text for NULL, so only PQgetisnull can tell it from a stored empty text.
std::optional<std::string> opt_text(const Res& r, int row, int col) {
  if (PQgetisnull(r.get(), row, col)) return std::nullopt;
  return text(r, row, col);
}
// Text that does not begin with a digit, including that of NULL or a negative number, leaves the
// value at 0; use opt_u64 where NULL has a meaning of its own.
std::uint64_t u64(const Res& r, int row, int col) {
  const char* p = PQgetvalue(r.get(), row, col);
  std::uint64_t v = 0;
  std::from_chars(p, p + PQgetlength(r.get(), row, col), v);
  return v;
}
std::optional<std::uint64_t> opt_u64(const Res& r, int row, int col) {
  if (PQgetisnull(r.get(), row, col)) return std::nullopt;
  return u64(r, row, col);
}

DeviceRecord read_device(const Res& r, int i) {
  DeviceRecord d;
  d.id = text(r, i, 0);
  // A stored key that does not decode becomes an empty key, so one such row does not make a whole
  // list fail.
  d.public_key = base64url_decode(text(r, i, 1)).value_or("");
  d.platform = text(r, i, 2);
  d.role = text(r, i, 3);
  d.app_version = text(r, i, 4);
  d.account_id = text(r, i, 5);
  d.org_id = opt_text(r, i, 6);
  d.registered_ms = u64(r, i, 7);
  // Registration does not set last_seen_ms; a heartbeat does.
  d.last_seen_ms = opt_u64(r, i, 8);
  d.capabilities_json = text(r, i, 9);
  d.contribution_json = text(r, i, 10);
  d.share_compute = u64(r, i, 11) != 0;
  d.paused = u64(r, i, 12) != 0;
  return d;
}

std::vector<DeviceRecord> read_devices(const Res& r) {
  std::vector<DeviceRecord> out;
  for (int i = 0; i < PQntuples(r.get()); ++i) out.push_back(read_device(r, i));
  return out;
}

std::optional<OrgRecord> read_org(const Res& r) {
  if (PQntuples(r.get()) == 0) return std::nullopt;
  return OrgRecord{text(r, 0, 0), text(r, 0, 1), text(r, 0, 2), text(r, 0, 3), u64(r, 0, 4)};
}

class PgStorage final : public Storage {
 public:
  // Opens no connection; the pool does that on the first use, which is migrate.
  PgStorage(const std::string& url, pg::PoolSettings settings) : pool_(url, settings) {}

  // All steps run in one transaction, so a failing step also undoes those applied before it in
  // this run. Steps already listed in schema_migrations are skipped, which makes a repeated start
  // harmless to the schema.
  Status migrate() {
    return transaction([&](Lease& l) -> Status {
      // Services starting together take turns; the lock ends with the transaction.
      TRY(simple(l, "SELECT pg_advisory_xact_lock(7418093)"));
      // The table must exist before the loop, because preparing migration_applied fails without
      // it.
      TRY(simple(l,
                 "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
                 "applied_ms BIGINT NOT NULL)"));
      for (const auto& step : migrations()) {
        auto applied = TRY(run(l, Q::migration_applied, {num(step.version)}));
        if (PQntuples(applied.get()) > 0) continue;
        for (const char* sql : step.statements) TRY(simple(l, sql));
        TRY(run(l, Q::migration_done, {num(step.version), num(0)}));
      }
      return {};
    });
  }

  // Creates the device together with an account of the same id: the statement uses $1 both as id
  // and as account_id. In one transaction, neither row can remain without the other when an insert
  // fails, for instance on an id already present.
  Status add_device(const NewDevice& d) override {
    return transaction([&](Lease& l) -> Status {
      TRY(run(l, Q::add_account, {d.id, num(d.registered_ms)}));
      // The key is raw bytes and could hold a zero byte, which would cut a text parameter short;
      // base64url avoids that, and read_device decodes it.
      TRY(run(l, Q::add_device,
              {d.id, base64url_encode(d.public_key), d.platform, d.role, d.app_version,
               num(d.registered_ms)}));
      return {};
    });
  }

  // An unknown id is not an error but an empty optional within a successful result.
  Result<std::optional<DeviceRecord>> device(const std::string& id) override {
    auto r = TRY(one(Q::device, {id}));
    if (PQntuples(r.get()) == 0) return std::optional<DeviceRecord>();
    return std::optional<DeviceRecord>(read_device(r, 0));
  }

  Result<std::vector<DeviceRecord>> devices() override {
    return read_devices(TRY(one(Q::devices, {})));
  }

  Result<std::vector<DeviceRecord>> account_devices(const std::string& account_id) override {
    return read_devices(TRY(one(Q::account_devices, {account_id})));
  }

  Result<bool> account_exists(const std::string& account_id) override {
    return PQntuples(TRY(one(Q::account_exists, {account_id})).get()) > 0;
  }

  // False means that no device has this id. Linking to the account it already has still gives
  // true, as PostgreSQL counts matched rows, not altered values.
  Result<bool> link_device(const std::string& device_id, const std::string& account_id) override {
    return changed_one(TRY(one(Q::link_device, {account_id, device_id})));
  }

  // Unlike accept_heartbeat this checks no timestamp, and an unknown device id changes nothing yet
  // still reports success.
  Status store_heartbeat(const HeartbeatRecord& h) override {
    TRY(one(Q::store_heartbeat, {num(h.seen_ms), h.capabilities_json, h.contribution_json,
                                 flag(h.share_compute), flag(h.paused), h.device_id}));
    return {};
  }

  // The count is that of the outer UPDATE, so true means that the mark moved and the device row
  // was written. With a mark of 1000 stored, timestamp 1000 again gives false and leaves the
  // device as it was; 1001 is accepted.
  Result<bool> accept_heartbeat(const HeartbeatRecord& h, const std::string& purpose,
                                std::uint64_t timestamp) override {
    return changed_one(
        TRY(one(Q::accept_heartbeat,
                {num(h.seen_ms), h.capabilities_json, h.contribution_json, flag(h.share_compute),
                 flag(h.paused), h.device_id, purpose, num(timestamp)})));
  }

  Result<std::uint64_t> count_devices() override {
    // COUNT gives exactly one row even for an empty table, so row 0 can be read without a test.
    return u64(TRY(one(Q::count_devices, {})), 0, 0);
  }

  Result<std::uint64_t> count_devices_seen_since(std::uint64_t since_ms) override {
    return u64(TRY(one(Q::count_seen_since, {num(since_ms)})), 0, 0);
  }

  // Stores the newest timestamp per device and purpose, and accepts only a strictly newer one. The
  // comparison and the write are one statement, so of two services given the same timestamp at
  // once only one gets true.
  Result<bool> accept_signed(const std::string& device_id, const std::string& purpose,
                             std::uint64_t timestamp) override {
    return changed_one(TRY(one(Q::accept_signed, {device_id, purpose, num(timestamp)})));
  }

  Status add_org(const OrgRecord& o) override {
    TRY(one(Q::add_org, {o.id, o.name, o.policy_json, o.join_code_hash, num(o.created_ms)}));
    return {};
  }

  Result<std::optional<OrgRecord>> org(const std::string& id) override {
    return read_org(TRY(one(Q::org, {id})));
  }

  Result<std::optional<OrgRecord>> org_by_join_hash(const std::string& hash) override {
    return read_org(TRY(one(Q::org_by_join_hash, {hash})));
  }

  Status set_device_org(const std::string& device_id, const std::string& org_id) override {
    TRY(one(Q::set_device_org, {org_id, device_id}));
    return {};
  }

  Status add_template(const TemplateRecord& t) override {
    TRY(one(Q::add_template,
            {t.id, t.publisher_device, t.org_id, t.body_json, num(t.installs), num(t.created_ms)}));
    return {};
  }

  // Newest first, with the id settling equal times so that the order is stable. An empty org_id is
  // sent as NULL and leaves just the public templates.
  Result<std::vector<TemplateRecord>> templates(const std::optional<std::string>& org_id,
                                                std::size_t limit) override {
    auto r = TRY(one(Q::templates, {org_id, num(limit)}));
    std::vector<TemplateRecord> out;
    for (int i = 0; i < PQntuples(r.get()); ++i)
      out.push_back(TemplateRecord{text(r, i, 0), text(r, i, 1), opt_text(r, i, 2), text(r, i, 3),
                                   u64(r, i, 4), u64(r, i, 5)});
    return out;
  }

  Result<std::uint64_t> count_templates_by(const std::string& device_id) override {
    return u64(TRY(one(Q::count_templates_by, {device_id})), 0, 0);
  }

  Status add_key(const std::string& key_hash, const std::string& account_id,
                 std::uint64_t created_ms) override {
    TRY(one(Q::add_key, {key_hash, account_id, num(created_ms)}));
    return {};
  }

  Result<std::optional<std::string>> key_account(const std::string& key_hash) override {
    auto r = TRY(one(Q::key_account, {key_hash}));
    if (PQntuples(r.get()) == 0) return std::optional<std::string>();
    return std::optional<std::string>(text(r, 0, 0));
  }

  // Refills by the time passed and takes one token, or returns false and leaves the row untouched.
  // With burst 10 and 60 per minute, a new key starts at 9. From 0 tokens at 1000 ms, a call at
  // 1500 ms finds 0.5 and is refused; as the stored time did not move, a call at 2000 ms finds 1
  // and succeeds. A clock that lags behind the stored time adds nothing and does not set it back.
  Result<bool> take_token(const std::string& key, double burst, double per_minute,
                          std::uint64_t now_ms) override {
    return changed_one(TRY(one(Q::take_token, {key, real(burst), real(per_minute), num(now_ms)})));
  }

  // A row that has refilled to its burst says the same as no row, since a new key also starts from
  // a full bucket, so deleting it changes no later answer.
  Status forget_full_buckets(std::uint64_t now_ms) override {
    TRY(one(Q::forget_full_buckets, {num(now_ms)}));
    return {};
  }

  Status record_job(const JobRecord& j, const std::string& node_account) override {
    return transaction([&](Lease& l) -> Status {
      TRY(run(l, Q::add_job,
              {j.id, j.consumer_account, j.node_device, j.model_id, j.outcome, num(j.started_ms),
               num(j.ended_ms), num(j.input_tokens), num(j.output_tokens)}));
      // The job row is still committed here; only usage is skipped. Tokens are counted for
      // finished jobs with a known node account alone.
      if (j.outcome != "done" || node_account.empty()) return {};
      // Both sides get the same numbers: 100 input and 20 output tokens add 100 and 20 to what the
      // consumer used and to what the node's account served. The transaction keeps the two totals
      // in step.
      TRY(run(l, Q::add_consumed, {j.consumer_account, num(j.input_tokens), num(j.output_tokens)}));
      TRY(run(l, Q::add_served, {node_account, num(j.input_tokens), num(j.output_tokens)}));
      return {};
    });
  }

  Result<UsageRecord> usage(const std::string& account_id) override {
    auto r = TRY(one(Q::usage, {account_id}));
    // An account gets its usage row with its first counted job, so no row means no usage yet and
    // not an error.
    if (PQntuples(r.get()) == 0) return UsageRecord{};
    return UsageRecord{u64(r, 0, 0), u64(r, 0, 1), u64(r, 0, 2), u64(r, 0, 3)};
  }

 private:
  // One statement on a connection of its own.
  Result<Res> one(Q q, std::initializer_list<Param> params) {
    // The lease ends on return and the connection goes back to the pool, while the result stays
    // readable because libpq holds it in client memory.
    auto lease = TRY(pool_.acquire());
    return run(lease, q, params);
  }

  // Runs `body` between BEGIN and COMMIT on a single connection. The body must use the lease it is
  // handed: calling `one` inside would run on another connection, outside the transaction, and
  // with a pool of one would wait for itself until the timeout.
  template <class F>
  Status transaction(F body) {
    auto lease = TRY(pool_.acquire());
    TRY(simple(lease, "BEGIN"));
    Status s = body(lease);
    if (!s) {
      (void)simple(lease, "ROLLBACK");
      return s;
    }
    return simple(lease, "COMMIT");
  }

  pg::Pool pool_;
};

}  // namespace

// Migrates before handing out the storage, so the caller never holds one with an outdated schema.
// This is also the first connect: an unreachable server makes opening fail here.
Result<std::unique_ptr<Storage>> open_pg_storage(const std::string& url,
                                                 pg::PoolSettings settings) {
  auto storage = std::make_unique<PgStorage>(url, settings);
  TRY(storage->migrate());
  return std::unique_ptr<Storage>(std::move(storage));
}

}  // namespace tolva::cp
