#pragma once

// What the service keeps, behind one interface so that another database can stand behind the
// routes. Every call is safe from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/result.hpp"

namespace tolva::cp {

// The start of the error of a call that could not reach the database (a lost connection, a
// server restarting): the request may succeed a moment later, so it is answered with 503.
inline constexpr char kStorageUnavailable[] = "database unavailable";
inline bool storage_unavailable(const std::string& error) {
  return error.rfind(kStorageUnavailable, 0) == 0;
}
inline Error unavailable_error(const std::string& why) {
  std::string text = kStorageUnavailable;
  text.append(": ").append(why);
  return fail(std::move(text));
}

struct NewDevice {
  std::string id;
  std::string public_key;  // the 32 raw bytes
  std::string platform;
  std::string role;
  std::string app_version;
  std::uint64_t registered_ms = 0;
};

struct DeviceRecord {
  std::string id;
  std::string public_key;
  std::string platform;
  std::string role;
  std::string app_version;
  std::string account_id;
  std::optional<std::string> org_id;
  std::uint64_t registered_ms = 0;
  std::optional<std::uint64_t> last_seen_ms;
  std::string capabilities_json;  // the signed capabilities text of the last heartbeat, or ""
  std::string contribution_json;  // the contribution settings of the last heartbeat, or ""
  bool share_compute = false;
  bool paused = false;
};

struct HeartbeatRecord {
  std::string device_id;
  std::uint64_t seen_ms = 0;
  std::string capabilities_json;
  std::string contribution_json;
  bool share_compute = false;
  bool paused = false;
};

struct OrgRecord {
  std::string id;
  std::string name;
  std::string policy_json;
  std::string join_code_hash;
  std::uint64_t created_ms = 0;
};

struct TemplateRecord {
  std::string id;
  std::string publisher_device;
  std::optional<std::string> org_id;  // set for a template shown only to that organisation
  std::string body_json;              // the listed members but `id` and `installs`
  std::uint64_t installs = 0;
  std::uint64_t created_ms = 0;
};

struct JobRecord {
  std::string id;
  std::string consumer_account;
  std::string node_device;  // "" when no node took it
  std::string model_id;
  std::string outcome;  // "done", "error", "no node"
  std::uint64_t started_ms = 0;
  std::uint64_t ended_ms = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
};

struct UsageRecord {
  std::uint64_t consumed_input_tokens = 0;
  std::uint64_t consumed_output_tokens = 0;
  std::uint64_t served_input_tokens = 0;
  std::uint64_t served_output_tokens = 0;
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Devices and accounts. A new device is its own account.
  virtual Status add_device(const NewDevice& device) = 0;
  virtual Result<std::optional<DeviceRecord>> device(const std::string& id) = 0;
  virtual Result<std::vector<DeviceRecord>> devices() = 0;
  virtual Result<std::vector<DeviceRecord>> account_devices(const std::string& account_id) = 0;
  virtual Result<bool> account_exists(const std::string& account_id) = 0;
  // False when the device does not exist.
  virtual Result<bool> link_device(const std::string& device_id, const std::string& account_id) = 0;
  virtual Status store_heartbeat(const HeartbeatRecord& heartbeat) = 0;
  // `accept_signed` of the heartbeat's signed request and, when it is no replay, the heartbeat
  // stored, as one atomic step: false for a replay, and then nothing is stored.
  virtual Result<bool> accept_heartbeat(const HeartbeatRecord& heartbeat,
                                        const std::string& purpose, std::uint64_t timestamp) = 0;
  virtual Result<std::uint64_t> count_devices() = 0;
  virtual Result<std::uint64_t> count_devices_seen_since(std::uint64_t since_ms) = 0;

  // Records that a signed request of `purpose` with `timestamp` was accepted, unless one with
  // the same or a newer timestamp was accepted before: then it is a replay and the answer is
  // false. Atomic, so two copies of one request cannot both pass.
  virtual Result<bool> accept_signed(const std::string& device_id, const std::string& purpose,
                                     std::uint64_t timestamp) = 0;

  // Organisations.
  virtual Status add_org(const OrgRecord& org) = 0;
  virtual Result<std::optional<OrgRecord>> org(const std::string& id) = 0;
  virtual Result<std::optional<OrgRecord>> org_by_join_hash(const std::string& hash) = 0;
  virtual Status set_device_org(const std::string& device_id, const std::string& org_id) = 0;

  // Templates: the public ones plus, with `org_id`, that organisation's own, newest first.
  virtual Status add_template(const TemplateRecord& record) = 0;
  virtual Result<std::vector<TemplateRecord>> templates(const std::optional<std::string>& org_id,
                                                        std::size_t limit) = 0;
  virtual Result<std::uint64_t> count_templates_by(const std::string& device_id) = 0;

  // Consumer keys, by the SHA-256 of the key.
  virtual Status add_key(const std::string& key_hash, const std::string& account_id,
                         std::uint64_t created_ms) = 0;
  virtual Result<std::optional<std::string>> key_account(const std::string& key_hash) = 0;

  // Rate limits that every service on the database shares: takes one token from the bucket
  // `key`, which holds at most `burst` and refills at `per_minute`; false when it is empty.
  // Atomic, so services taking from one bucket at once never take more than it holds.
  virtual Result<bool> take_token(const std::string& key, double burst, double per_minute,
                                  std::uint64_t now_ms) = 0;
  // Forgets the buckets that are full again by `now_ms`: they hold nothing a new one would not.
  virtual Status forget_full_buckets(std::uint64_t now_ms) = 0;

  // Jobs and the token counts they add to the consumer's and the node's accounts.
  virtual Status record_job(const JobRecord& job, const std::string& node_account) = 0;
  virtual Result<UsageRecord> usage(const std::string& account_id) = 0;
};

}  // namespace tolva::cp
