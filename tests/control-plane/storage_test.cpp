#include "control-plane/storage.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "control-plane/migrations.hpp"
#include "service_fixture.hpp"

namespace tolva::cp {
namespace {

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
  auto again = open_sqlite_storage(dir.path());
  ASSERT_TRUE(again) << again.error();
  auto d = (*again)->device("d1");
  ASSERT_TRUE(d && *d);
  EXPECT_EQ((*d)->public_key, std::string(32, 'k'));
  EXPECT_EQ((*d)->account_id, "d1");

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "control-plane.sqlite3").c_str(), &db), SQLITE_OK);
  auto scalar = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    std::string out = sqlite3_step(st) == SQLITE_ROW
                          ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                          : "";
    sqlite3_finalize(st);
    return out;
  };
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM schema_migrations"), std::to_string(migrations().size()));
  EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
  sqlite3_close(db);
}

TEST(SqliteStorage, AnUnwritableDirectoryIsAnError) {
  auto s = open_sqlite_storage("/proc/tolva-cannot-be-here");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("/proc/tolva-cannot-be-here"), std::string::npos);
}

class StorageTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<Storage> s = std::move(open_sqlite_storage(dir.path())).value();
};

TEST_F(StorageTest, SignedMarksOnlyMoveForward) {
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

TEST_F(StorageTest, AccountsGroupLinkedDevices) {
  for (auto id : {"d1", "d2", "d3"}) ASSERT_TRUE(s->add_device(device(id)));
  EXPECT_TRUE(*s->link_device("d2", "d1"));
  EXPECT_FALSE(*s->link_device("nobody", "d1"));
  auto devices = *s->account_devices("d1");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].id, "d1");
  EXPECT_EQ(devices[1].id, "d2");
  EXPECT_TRUE(*s->account_exists("d3"));
  EXPECT_FALSE(*s->account_exists("d9"));
  // The linked device's own account stays, empty.
  EXPECT_TRUE(s->account_devices("d2")->empty());
}

TEST_F(StorageTest, HeartbeatsAndCounts) {
  for (auto id : {"d1", "d2"}) ASSERT_TRUE(s->add_device(device(id)));
  ASSERT_TRUE(
      s->store_heartbeat({"d1", 100, R"({"memoryBytes":1,"modelsCached":[]})", "{}", true, false}));
  auto d = **s->device("d1");
  EXPECT_EQ(d.last_seen_ms, 100u);
  EXPECT_TRUE(d.share_compute);
  EXPECT_EQ(*s->count_devices(), 2u);
  EXPECT_EQ(*s->count_devices_seen_since(100), 1u);
  EXPECT_EQ(*s->count_devices_seen_since(101), 0u);
}

TEST_F(StorageTest, DoneJobsAddToBothAccounts) {
  for (auto id : {"consumer", "node"}) ASSERT_TRUE(s->add_device(device(id)));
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

TEST_F(StorageTest, OrgOnlyTemplatesStayInTheirOrganisation) {
  ASSERT_TRUE(s->add_org({"o1", "One", "{}", "h1", 1}));
  ASSERT_TRUE(s->add_org({"o2", "Two", "{}", "h2", 1}));
  EXPECT_FALSE(s->add_org({"o3", "Three", "{}", "h1", 1})) << "join code hashes are unique";
  ASSERT_TRUE(s->add_template({"t-public", "d", std::nullopt, "{}", 0, 1}));
  ASSERT_TRUE(s->add_template({"t-o1", "d", "o1", "{}", 0, 2}));
  ASSERT_TRUE(s->add_template({"t-o2", "d", "o2", "{}", 0, 3}));
  auto ids = [&](std::optional<std::string> org) {
    std::vector<std::string> out;
    auto listed = s->templates(org, 10);
    for (const auto& t : *listed) out.push_back(t.id);
    return out;
  };
  EXPECT_EQ(ids(std::nullopt), std::vector<std::string>{"t-public"});
  EXPECT_EQ(ids("o1"), (std::vector<std::string>{"t-o1", "t-public"}));
  EXPECT_EQ(ids("o2"), (std::vector<std::string>{"t-o2", "t-public"}));
  EXPECT_EQ(*s->count_templates_by("d"), 3u);
  EXPECT_EQ((*s->org_by_join_hash("h2"))->id, "o2");
  EXPECT_FALSE(*s->org_by_join_hash("nope"));
}

TEST_F(StorageTest, KeysAreFoundByTheirHash) {
  ASSERT_TRUE(s->add_device(device("d1")));
  ASSERT_TRUE(s->add_key("hash", "d1", 1));
  EXPECT_EQ(*s->key_account("hash"), std::optional<std::string>("d1"));
  EXPECT_EQ(*s->key_account("other"), std::nullopt);
  EXPECT_FALSE(s->add_key("hash2", "no-such-account", 1)) << "a key needs an account";
}

}  // namespace
}  // namespace tolva::cp
