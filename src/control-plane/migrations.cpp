/*
 * Holds the database schema as an ordered list of numbered steps, each a list of SQL statements
 * for the caller to run. The first step creates the base tables with their indexes, and the second
 * adds the table of rate buckets. Nothing is executed here, and no record is kept of which steps a
 * database already has.
 */
#include "control-plane/migrations.hpp"

namespace tolva::cp {

// The list is built on the first call and lives until the process ends, so callers may keep the
// reference.
const std::vector<Migration>& migrations() {
  // Statement order matters within a step: `accounts` and `orgs` come before `devices`, whose
  // foreign keys refer to them. No statement says IF NOT EXISTS, so running a step again on the
  // same database fails at its first CREATE TABLE. Columns for milliseconds are BIGINT because
  // PostgreSQL's INTEGER has 32 bits, too few for a present-day epoch time in milliseconds.
  static const std::vector<Migration> steps = {
      {1,
       {
           "CREATE TABLE accounts (id TEXT PRIMARY KEY, created_ms BIGINT NOT NULL)",
           "CREATE TABLE orgs (id TEXT PRIMARY KEY, name TEXT NOT NULL, policy TEXT NOT NULL, "
           "join_code_hash TEXT NOT NULL UNIQUE, created_ms BIGINT NOT NULL)",
           "CREATE TABLE devices (id TEXT PRIMARY KEY, public_key TEXT NOT NULL, "
           "platform TEXT NOT NULL, role TEXT NOT NULL, app_version TEXT NOT NULL, "
           "account_id TEXT NOT NULL REFERENCES accounts(id), org_id TEXT REFERENCES orgs(id), "
           "registered_ms BIGINT NOT NULL, last_seen_ms BIGINT, "
           "capabilities TEXT NOT NULL DEFAULT '', contribution TEXT NOT NULL DEFAULT '', "
           "share_compute INTEGER NOT NULL DEFAULT 0, paused INTEGER NOT NULL DEFAULT 0)",
           "CREATE INDEX devices_by_account ON devices (account_id)",
           "CREATE INDEX devices_by_last_seen ON devices (last_seen_ms)",
           "CREATE TABLE signed_marks (device_id TEXT NOT NULL, purpose TEXT NOT NULL, "
           "last_ts BIGINT NOT NULL, PRIMARY KEY (device_id, purpose))",
           "CREATE TABLE templates (id TEXT PRIMARY KEY, publisher_device TEXT NOT NULL, "
           "org_id TEXT, body TEXT NOT NULL, installs BIGINT NOT NULL DEFAULT 0, "
           "created_ms BIGINT NOT NULL)",
           "CREATE INDEX templates_by_org ON templates (org_id, created_ms)",
           "CREATE INDEX templates_by_publisher ON templates (publisher_device)",
           "CREATE TABLE consumer_keys (key_hash TEXT PRIMARY KEY, "
           "account_id TEXT NOT NULL REFERENCES accounts(id), created_ms BIGINT NOT NULL)",
           "CREATE TABLE jobs (id TEXT PRIMARY KEY, consumer_account TEXT NOT NULL, "
           "node_device TEXT NOT NULL, model_id TEXT NOT NULL, outcome TEXT NOT NULL, "
           "started_ms BIGINT NOT NULL, ended_ms BIGINT NOT NULL, "
           "input_tokens BIGINT NOT NULL, output_tokens BIGINT NOT NULL)",
           "CREATE TABLE usage (account_id TEXT PRIMARY KEY, "
           "consumed_input BIGINT NOT NULL DEFAULT 0, consumed_output BIGINT NOT NULL DEFAULT 0, "
           "served_input BIGINT NOT NULL DEFAULT 0, served_output BIGINT NOT NULL DEFAULT 0)",
       }},
      {2,
       {
           "CREATE TABLE rate_buckets (key TEXT PRIMARY KEY, tokens DOUBLE PRECISION NOT NULL, "
           "at_ms BIGINT NOT NULL, burst DOUBLE PRECISION NOT NULL, "
           "per_minute DOUBLE PRECISION NOT NULL)",
       }},
  };
  return steps;
}

}  // namespace tolva::cp
