/*
 * Holds both databases to one behaviour: the StorageTest cases run once on SQLite and once on
 * PostgreSQL, through the Storage interface alone. Further tests cover what belongs to one side,
 * such as the SQLite file, or the connection pool, lost connections and shared rate limits of
 * PostgreSQL. Server tests are skipped unless TOLVA_TEST_POSTGRES_URL is set. Their SetUp drops
 * the public schema of that database, so it must be one whose data may be lost, and such tests
 * must not run side by side on it.
 */
#include "control-plane/storage.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "control-plane/migrations.hpp"
#include "control-plane/open_storage.hpp"
#include "control-plane/pg_storage.hpp"
#include "control-plane/shared_rate_limiter.hpp"
#include "service_fixture.hpp"

namespace tolva::cp {
namespace {

// Devices made here differ only in their id and share one public key, so tests that add several
// also show that storage does not demand distinct keys.
NewDevice device(const std::string& id) {
  return NewDevice{id, std::string(32, 'k'), "linux", "node", "0.1.0", 5};
}

TEST(SqliteStorage, MigrationsRunOnceAndKeepTheData) {
  testing::TempDir dir;
  {
    auto s = open_sqlite_storage(dir.path());
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE((*s)->add_device(device("d1")));
  }
  // The inner scope has destroyed the first storage by now, so this opens the existing file afresh
  // and goes through the migrations a second time.
  auto again = open_sqlite_storage(dir.path());
  ASSERT_TRUE(again) << again.error();
  auto d = (*again)->device("d1");
  ASSERT_TRUE(d && *d);
  EXPECT_EQ((*d)->public_key, std::string(32, 'k'));
  EXPECT_EQ((*d)->account_id, "d1");

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "control-plane.sqlite3").c_str(), &db), SQLITE_OK);
  // First column of the first row as text, or "" without a row. The column's memory belongs to the
  // statement, so it is copied into `out` before sqlite3_finalize frees it.
  auto scalar = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    std::string out = sqlite3_step(st) == SQLITE_ROW
                          ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                          : "";
    sqlite3_finalize(st);
    return out;
  };
  // A second run that recorded its migrations again would leave more rows than the list has
  // entries.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM schema_migrations"), std::to_string(migrations().size()));
  // WAL mode is kept in the database file itself, so this separate connection sees what the
  // storage set.
  EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
  sqlite3_close(db);
}

// The kernel lets nobody create a directory under /proc, not even root, so the case also holds
// where tests run as root. The message has to name the path.
TEST(SqliteStorage, AnUnwritableDirectoryIsAnError) {
  auto s = open_sqlite_storage("/proc/tolva-cannot-be-here");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("/proc/tolva-cannot-be-here"), std::string::npos);
}

// The PostgreSQL server of the run (tests/control-plane/with-postgres.mjs starts one), or "".
std::string postgres_url() {
  const char* url = std::getenv("TOLVA_TEST_POSTGRES_URL");
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  return url ? url : "";
}

// Runs `sql` on the test's own connection to the server; the first value of the first row.
std::string pg_admin(const std::string& sql) {
  pg::Conn conn(PQconnectdb(postgres_url().c_str()));
  // PQconnectdb hands back a connection object even when connecting failed, so only the status
  // tells, and the reason is read from that same object.
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    ADD_FAILURE() << PQerrorMessage(conn.get());
    return "";
  }
  pg::Res r(PQexec(conn.get(), sql.c_str()));
  auto status = PQresultStatus(r.get());
  // A SELECT ends in TUPLES_OK and commands such as SET or DROP in COMMAND_OK. For several
  // statements in one string PQexec returns the last one's result, or the error at which it
  // stopped.
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r.get());
    return "";
  }
  // A command has no rows, and asking for a value out of range would give null.
  return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
}

// One database behind the Storage interface: each case starts from an empty one.
struct Backend {
  const char* name;
  bool postgres;
};
// GoogleTest finds this by its name and prints the backend's name in messages instead of the
// struct's bytes.
void PrintTo(const Backend& b, std::ostream* os) {
  *os << b.name;
}

TEST(OpenStorage, TheCommandLineNamesOneDatabase) {
  testing::TempDir dir;
  // Each entry pairs the options with a part of the expected message. The connection counts 0 and
  // 257 lie just outside the range on either side, and "eight" is no number; all three must name
  // the range.
  const std::pair<std::map<std::string, std::string>, const char*> refused[] = {
      {{}, "--data DIR or --database URL is needed"},
      {{{"database", "mysql://h/db"}}, "--database needs a postgresql:// URL"},
      {{{"database", "postgresql://h/db"}, {"database-connections", "0"}}, "1 to 256"},
      {{{"database", "postgresql://h/db"}, {"database-connections", "257"}}, "1 to 256"},
      {{{"database", "postgresql://h/db"}, {"database-connections", "eight"}}, "1 to 256"},
  };
  for (const auto& [options, why] : refused) {
    auto opened = open_storage(CommandLine{{"serve"}, options});
    ASSERT_FALSE(opened) << why;
    EXPECT_NE(opened.error().find(why), std::string::npos) << opened.error();
  }
  auto sqlite = open_storage(CommandLine{{"serve"}, {{"data", dir.path().string()}}});
  ASSERT_TRUE(sqlite) << sqlite.error();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "control-plane.sqlite3"));
}

class StorageTest : public ::testing::TestWithParam<Backend> {
 protected:
  // Leaves `s` open on an empty database. SQLite needs no cleaning, since every test object has a
  // new directory. After a skip or a failed assertion here GoogleTest does not run the test body,
  // so the tests may use `s` unchecked.
  void SetUp() override {
    if (GetParam().postgres) {
      if (postgres_url().empty()) GTEST_SKIP() << "TOLVA_TEST_POSTGRES_URL is not set";
      // CASCADE takes the tables along with the schema. The first statement keeps the server from
      // sending a notice about what the drop removes.
      pg_admin(
          "SET client_min_messages = warning; DROP SCHEMA public CASCADE; CREATE SCHEMA public");
    }
    auto opened = open();
    ASSERT_TRUE(opened) << opened.error();
    s = std::move(*opened);
  }

  // Opens the same database on each call, so a test can close `s` and come back to its data. The
  // settings and the URL suffix count for PostgreSQL only.
  Result<std::unique_ptr<Storage>> open(pg::PoolSettings settings = {},
                                        const std::string& url_suffix = "") {
    if (GetParam().postgres) return open_pg_storage(postgres_url() + url_suffix, settings);
    return open_sqlite_storage(dir.path());
  }

  // Stands before `s` so that the storage is destroyed before its directory is removed.
  testing::TempDir dir;
  std::unique_ptr<Storage> s;
};

// The last argument ends each test's name with its backend, as in
// Backends/StorageTest.HeartbeatsAndCounts/sqlite.
INSTANTIATE_TEST_SUITE_P(Backends, StorageTest,
                         ::testing::Values(Backend{"sqlite", false}, Backend{"postgres", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(StorageTest, MigrationsRunOnceAndKeepTheData) {
  ASSERT_TRUE(s->add_device(device("d1")));
  // Lets go of the database first, so what is read below comes from the stored data and not from
  // anything the old object held.
  s.reset();
  auto again = open();
  ASSERT_TRUE(again) << again.error();
  auto d = (*again)->device("d1");
  ASSERT_TRUE(d && *d);
  EXPECT_EQ((*d)->public_key, std::string(32, 'k'));
  EXPECT_EQ((*d)->account_id, "d1");
  EXPECT_EQ(*(*again)->count_devices(), 1u);
}

// Marks are kept per device and purpose: after 10 the heartbeat purpose refuses 10 and 9, while
// "tolva-node-ws" still takes its own 10. No device is added here, so a mark does not need a
// device on record.
TEST_P(StorageTest, SignedMarksOnlyMoveForward) {
  const std::tuple<const char*, std::uint64_t, bool> steps[] = {
      {"tolva-heartbeat", 10, true}, {"tolva-heartbeat", 10, false}, {"tolva-heartbeat", 9, false},
      {"tolva-node-ws", 10, true},   {"tolva-heartbeat", 11, true},
  };
  for (const auto& [purpose, ts, fresh] : steps) {
    auto r = s->accept_signed("d1", purpose, ts);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, fresh) << purpose << " " << ts;
  }
}

TEST_P(StorageTest, AccountsGroupLinkedDevices) {
  for (auto id : {"d1", "d2", "d3"}) ASSERT_TRUE(s->add_device(device(id)));
  EXPECT_TRUE(*s->link_device("d2", "d1"));
  // An unknown device is a plain false and no error: the result is dereferenced, so it has to hold
  // a value.
  EXPECT_FALSE(*s->link_device("nobody", "d1"));
  // Each device starts with an account under its own id; linking moved "d2" into the account "d1".
  auto devices = *s->account_devices("d1");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].id, "d1");
  EXPECT_EQ(devices[1].id, "d2");
  EXPECT_TRUE(*s->account_exists("d3"));
  EXPECT_FALSE(*s->account_exists("d9"));
  // The linked device's own account stays, empty.
  EXPECT_TRUE(s->account_devices("d2")->empty());
}

TEST_P(StorageTest, HeartbeatsAndCounts) {
  for (auto id : {"d1", "d2"}) ASSERT_TRUE(s->add_device(device(id)));
  ASSERT_TRUE(
      s->store_heartbeat({"d1", 100, R"({"memoryBytes":1,"modelsCached":[]})", "{}", true, false}));
  // The first star opens the result and the second the optional device in it.
  auto d = **s->device("d1");
  EXPECT_EQ(d.last_seen_ms, 100u);
  EXPECT_TRUE(d.share_compute);
  EXPECT_EQ(*s->count_devices(), 2u);
  // The bound is inclusive: a device seen at 100 counts from 100 on, but not from 101. "d2" never
  // sent a heartbeat and is not counted.
  EXPECT_EQ(*s->count_devices_seen_since(100), 1u);
  EXPECT_EQ(*s->count_devices_seen_since(101), 0u);
}

// accept_heartbeat moves the mark and stores the heartbeat together or does neither. The second
// step repeats timestamp 10 with seen time 200, so last_seen_ms must still read 100; timestamp 11
// then brings it to 400.
TEST_P(StorageTest, AHeartbeatIsStoredOnlyWithAFreshMark) {
  ASSERT_TRUE(s->add_device(device("d1")));
  const std::tuple<std::uint64_t, std::uint64_t, bool> steps[] = {
      // timestamp, seen at, fresh
      {10, 100, true},
      {10, 200, false},
      {9, 300, false},
      {11, 400, true},
  };
  std::uint64_t last_stored = 0;
  for (const auto& [ts, seen, fresh] : steps) {
    auto r = s->accept_heartbeat({"d1", seen, "{}", "{}", true, false}, "tolva-heartbeat", ts);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, fresh) << ts;
    if (fresh) last_stored = seen;
    EXPECT_EQ((**s->device("d1")).last_seen_ms, last_stored) << "a replay stores nothing";
  }
  // The heartbeat's mark is the one other heartbeats are checked against, and no other's.
  EXPECT_FALSE(*s->accept_signed("d1", "tolva-heartbeat", 11));
  EXPECT_TRUE(*s->accept_signed("d1", "tolva-node-ws", 11));
}

TEST_P(StorageTest, DoneJobsAddToBothAccounts) {
  for (auto id : {"consumer", "node"}) ASSERT_TRUE(s->add_device(device(id)));
  // The record names the consumer and the node, and the last argument the account credited with
  // serving. The two done jobs add up to 10 + 1 = 11 input and 20 + 2 = 22 output tokens; the
  // failed job's 5 and 5 count for neither side.
  ASSERT_TRUE(s->record_job({"j1", "consumer", "node", "m", "done", 1, 2, 10, 20}, "node"));
  ASSERT_TRUE(s->record_job({"j2", "consumer", "node", "m", "done", 1, 2, 1, 2}, "node"));
  ASSERT_TRUE(s->record_job({"j3", "consumer", "node", "m", "error", 1, 2, 5, 5}, "node"));
  auto c = *s->usage("consumer");
  auto n = *s->usage("node");
  EXPECT_EQ(c.consumed_input_tokens, 11u);
  EXPECT_EQ(c.consumed_output_tokens, 22u);
  EXPECT_EQ(c.served_output_tokens, 0u);
  EXPECT_EQ(n.served_input_tokens, 11u);
  EXPECT_EQ(n.served_output_tokens, 22u);
  // A job id is recorded once.
  EXPECT_FALSE(s->record_job({"j1", "consumer", "node", "m", "done", 1, 2, 10, 20}, "node"));
  EXPECT_EQ(s->usage("consumer")->consumed_input_tokens, 11u);
}

TEST_P(StorageTest, OrgOnlyTemplatesStayInTheirOrganisation) {
  ASSERT_TRUE(s->add_org({"o1", "One", "{}", "h1", 1}));
  ASSERT_TRUE(s->add_org({"o2", "Two", "{}", "h2", 1}));
  // "h1" already belongs to "o1", so the add fails although the organisation's id is new.
  EXPECT_FALSE(s->add_org({"o3", "Three", "{}", "h1", 1})) << "join code hashes are unique";
  ASSERT_TRUE(s->add_template({"t-public", "d", std::nullopt, "{}", 0, 1}));
  ASSERT_TRUE(s->add_template({"t-o1", "d", "o1", "{}", 0, 2}));
  ASSERT_TRUE(s->add_template({"t-o2", "d", "o2", "{}", 0, 3}));
  auto ids = [&](std::optional<std::string> org) {
    std::vector<std::string> out;
    // Held by name so that the list outlives the loop that walks it.
    auto listed = s->templates(org, 10);
    for (const auto& t : *listed) out.push_back(t.id);
    return out;
  };
  // Without an organisation only public templates are listed; with one, its own and the public
  // ones. The comparison includes the order.
  EXPECT_EQ(ids(std::nullopt), std::vector<std::string>{"t-public"});
  EXPECT_EQ(ids("o1"), (std::vector<std::string>{"t-o1", "t-public"}));
  EXPECT_EQ(ids("o2"), (std::vector<std::string>{"t-o2", "t-public"}));
  EXPECT_EQ(*s->count_templates_by("d"), 3u);
  EXPECT_EQ((*s->org_by_join_hash("h2"))->id, "o2");
  // An unknown hash is a successful lookup with nothing in it, so the star opens the result and
  // the empty optional is what counts as false.
  EXPECT_FALSE(*s->org_by_join_hash("nope"));
}

TEST_P(StorageTest, KeysAreFoundByTheirHash) {
  ASSERT_TRUE(s->add_device(device("d1")));
  ASSERT_TRUE(s->add_key("hash", "d1", 1));
  EXPECT_EQ(*s->key_account("hash"), std::optional<std::string>("d1"));
  // Not found is an empty optional inside a good result, whereas the add below fails as a whole.
  EXPECT_EQ(*s->key_account("other"), std::nullopt);
  EXPECT_FALSE(s->add_key("hash2", "no-such-account", 1)) << "a key needs an account";
}

// Holds 2 tokens and gains 60 a minute, one per 1000 ms. "a" is emptied at 1000, has 0.999 of a
// token at 1999 and a whole one at 2000. A time that runs back to 1500 adds nothing. By 9000 seven
// seconds have passed, but the bucket stops at 2, so the third take is refused.
TEST_P(StorageTest, TokenBucketsRefillAndAreForgottenOnlyWhenFull) {
  // Two at once, then one a second; `now` in milliseconds.
  const std::tuple<const char*, std::uint64_t, bool> steps[] = {
      {"a", 1000, true},  {"a", 1000, true}, {"a", 1000, false}, {"b", 1000, true},
      {"a", 1999, false}, {"a", 2000, true}, {"a", 2000, false}, {"a", 1500, false},
      {"a", 9000, true},  {"a", 9000, true}, {"a", 9000, false},
  };
  for (const auto& [key, now, taken] : steps) {
    auto r = s->take_token(key, 2, 60, now);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, taken) << key << " at " << now;
  }
  // At 9000 "b" is full again and "a" empty: forgetting the full ones leaves "a" empty.
  ASSERT_TRUE(s->forget_full_buckets(9000));
  EXPECT_FALSE(*s->take_token("a", 2, 60, 9000));
  EXPECT_TRUE(*s->take_token("b", 2, 60, 9000));
  EXPECT_TRUE(*s->take_token("b", 2, 60, 9000));
  EXPECT_FALSE(*s->take_token("b", 2, 60, 9000));
}

// 60 attempts compete for 20 tokens, and the time stays at 5000, so nothing refills. Exactly 20
// must succeed: more would mean two threads took the same token, fewer that one was lost.
TEST_P(StorageTest, ThreadsTakingFromOneBucketNeverTakeMoreThanItHolds) {
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto r = s->take_token("shared", 20, 60, 5000);
        if (r && *r) ++taken;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken.load(), 20);
}

// What only a database server has: several services migrating at once, a pool of connections
// and connections the server drops.
class PostgresStorage : public ::testing::Test {
 protected:
  // Only empties the database. Each test opens its own storage, since they differ in pool size,
  // application name and number of services.
  void SetUp() override {
    if (postgres_url().empty()) GTEST_SKIP() << "TOLVA_TEST_POSTGRES_URL is not set";
    pg_admin("SET client_min_messages = warning; DROP SCHEMA public CASCADE; CREATE SCHEMA public");
  }
  static std::string named(const char* application) {
    auto url = postgres_url();
    // Adds to the query if the URL has one and starts one if not. The application name lets
    // pg_stat_activity tell a test's connections from others on the server.
    return url + (url.find('?') == std::string::npos ? "?" : "&") +
           "application_name=" + application;
  }
  // Ends the server's side of every connection named `application`, waiting for each to go;
  // how many were ended.
  static std::string end_connections_of(const char* application) {
    // pg_admin connects with the plain URL and not a named one, so its own connection is not among
    // those ended. The 10000 is the wait in milliseconds for a backend to go.
    return pg_admin(std::string("SELECT COUNT(pg_terminate_backend(pid, 10000)) FROM "
                                "pg_stat_activity WHERE application_name = '") +
                    application + "'");
  }
  static std::uint64_t connections_of(const char* application) {
    return std::stoull(pg_admin(std::string("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                            "application_name = '") +
                                application + "'"));
  }
};

TEST_F(PostgresStorage, ServicesStartingTogetherMigrateOnce) {
  std::vector<Result<std::unique_ptr<Storage>>> opened;
  std::mutex mu;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      auto s = open_pg_storage(postgres_url(), {});
      // Taken only after opening, so the four openings can overlap; the lock guards the vector
      // alone.
      std::lock_guard lock(mu);
      opened.push_back(std::move(s));
    });
  for (auto& t : threads) t.join();
  for (auto& s : opened) ASSERT_TRUE(s) << s.error();
  // Migrations run twice would fail or leave extra rows, and a run cut short would leave too few.
  // The highest version shows that the last one was reached.
  EXPECT_EQ(pg_admin("SELECT COUNT(*) FROM schema_migrations"),
            std::to_string(migrations().size()));
  EXPECT_EQ(pg_admin("SELECT MAX(version) FROM schema_migrations"),
            std::to_string(migrations().back().version));
}

// Eight threads share two connections, so most calls have to wait their turn. Each thread has a
// device of its own and counts up from 1 to 25, so every mark is fresh and any refusal or error
// counts as a failure.
TEST_F(PostgresStorage, ThreadsShareABoundedPool) {
  pg::PoolSettings settings;
  settings.size = 2;
  auto opened = open_pg_storage(named("pool_bound"), settings);
  ASSERT_TRUE(opened) << opened.error();
  auto& s = **opened;
  for (int d = 0; d < 8; ++d) ASSERT_TRUE(s.add_device(device("d" + std::to_string(d))));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (std::uint64_t i = 1; i <= 25; ++i) {
        std::string id = "d" + std::to_string(t);
        if (!s.store_heartbeat({id, i, "{}", "{}", true, false})) ++failures;
        auto fresh = s.accept_signed(id, "tolva-heartbeat", i);
        if (!fresh || !*fresh) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Asked while the storage is still open, when the pool's connections still exist to be counted.
  EXPECT_LE(connections_of("pool_bound"), 2u);
  // Every device's last heartbeat carries 25, so all eight count only if no thread's final write
  // was lost.
  EXPECT_EQ(*s.count_devices_seen_since(25), 8u);
}

TEST_F(PostgresStorage, ALostConnectionIsUnavailableThenReconnects) {
  auto opened = open_pg_storage(named("lost_conn"), {});
  ASSERT_TRUE(opened) << opened.error();
  auto& s = **opened;
  ASSERT_TRUE(s.add_device(device("d1")));
  // The calls so far ran one after another and needed a single connection, so exactly one is
  // ended.
  EXPECT_EQ(end_connections_of("lost_conn"), "1");
  // The pool still holds the dead connection, and this call is the one to find out. It fails as
  // unavailable and is not silently repeated; the next call gets a new connection.
  auto cut = s.device("d1");
  ASSERT_FALSE(cut);
  EXPECT_TRUE(storage_unavailable(cut.error())) << cut.error();
  auto again = s.device("d1");
  ASSERT_TRUE(again) << again.error();
  ASSERT_TRUE(*again);
  EXPECT_EQ((*again)->id, "d1");
}

TEST_F(PostgresStorage, NoServerIsUnavailableAndOtherFaultsAreNot) {
  // Port 1 on loopback: nothing listens there.
  auto none = open_pg_storage("postgresql://tolva@127.0.0.1:1/tolva", {});
  ASSERT_FALSE(none);
  EXPECT_TRUE(storage_unavailable(none.error())) << none.error();

  auto opened = open_pg_storage(postgres_url(), {});
  ASSERT_TRUE(opened) << opened.error();
  // The server is up and answers, but refuses a key without an account. Such an error must not
  // pass for an outage.
  auto refused = (*opened)->add_key("hash", "no-such-account", 1);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(storage_unavailable(refused.error())) << refused.error();
}

TEST_F(PostgresStorage, ServicesOnOneDatabaseShareTheirRateLimits) {
  auto a = open_pg_storage(postgres_url(), {});
  auto b = open_pg_storage(postgres_url(), {});
  ASSERT_TRUE(a && b);
  std::uint64_t now = 1000;
  Clock clock = [&] { return now; };
  // Two services on one database, with the same limit and scope, draw on one bucket of 3. The
  // clock captures `now` by reference, so one assignment moves all three limiters.
  SharedRateLimiter on_a(**a, clock, RateLimit{3, 60}, "address");
  SharedRateLimiter on_b(**b, clock, RateLimit{3, 60}, "address");
  SharedRateLimiter other_scope(**b, clock, RateLimit{1, 60}, "device");
  std::vector<bool> allowed;
  // Turns alternate a, b, a, b: the first three take the tokens and the fourth is refused, though
  // that limiter has let only one through itself.
  for (auto* limiter : {&on_a, &on_b, &on_a, &on_b}) allowed.push_back(*limiter->check("10.0.0.1"));
  EXPECT_EQ(allowed, (std::vector<bool>{true, true, true, false}));
  EXPECT_TRUE(*other_scope.check("10.0.0.1")) << "another limit keeps buckets of its own";
  // 60 a minute is one token per 1000 ms. `on_b` takes it, so `on_a` finds none.
  now += 1000;
  EXPECT_TRUE(*on_b.check("10.0.0.1"));
  EXPECT_FALSE(*on_a.check("10.0.0.1"));
}

TEST_F(PostgresStorage, AKeyRefusedIsRefusedWithoutAskingTheDatabaseUntilATokenIsBack) {
  auto opened = open_pg_storage(named("refused_memo"), {});
  ASSERT_TRUE(opened) << opened.error();
  std::uint64_t now = 1000;
  SharedRateLimiter limiter(
      **opened, [&] { return now; }, RateLimit{1, 60}, "address");
  // Takes the only token at 1000. The refusal that follows also tells the limiter that nothing can
  // be had before 2000.
  EXPECT_TRUE(*limiter.check("10.0.0.1"));
  EXPECT_FALSE(*limiter.check("10.0.0.1"));
  // With its connection cut (and the server's side of it gone: the call waits for that), only
  // a question to the database could fail.
  end_connections_of("refused_memo");
  now += 999;
  auto remembered = limiter.check("10.0.0.1");
  // At 1999 the answer is a plain refusal and no error, although the connection is gone, so it
  // came from memory.
  ASSERT_TRUE(remembered) << remembered.error();
  EXPECT_FALSE(*remembered);
  now += 1;  // a token's time later the database is asked again
  auto asked = limiter.check("10.0.0.1");
  ASSERT_FALSE(asked);
  EXPECT_TRUE(storage_unavailable(asked.error())) << asked.error();
  // The failed question cost nothing: this one goes over a new connection and finds the token that
  // came back at 2000.
  auto again = limiter.check("10.0.0.1");
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(*again);
}

TEST(PgPool, WaitsForAFreeConnectionAndGivesUpAtItsDeadline) {
  if (postgres_url().empty()) GTEST_SKIP() << "TOLVA_TEST_POSTGRES_URL is not set";
  pg::PoolSettings settings;
  settings.size = 2;
  // With no time to wait, an acquire on an exhausted pool fails at once, and the test needs no
  // second thread.
  settings.acquire_timeout = std::chrono::milliseconds(0);
  pg::Pool pool(postgres_url(), settings);
  auto a = pool.acquire();
  auto b = pool.acquire();
  ASSERT_TRUE(a && b);
  // Both connections are still held by `a` and `b`. Running out counts as unavailable, just like a
  // server that is down.
  auto c = pool.acquire();
  ASSERT_FALSE(c);
  EXPECT_TRUE(storage_unavailable(c.error())) << c.error();
  { auto gone = std::move(*a); }
  // Moving the handle into `gone` and leaving the scope gave its connection back, so there is one
  // to take again, and it must still be usable.
  auto d = pool.acquire();
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(PQstatus(d->get()), CONNECTION_OK);
}

}  // namespace
}  // namespace tolva::cp
