#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/json_record.hpp"
#include "lib/base/result.hpp"
#include "lib/platform/process.hpp"

namespace tolva {

// How JSON-RPC messages reach one connector and come back: over a child's standard streams, or
// over HTTP to a remote server. Blocking; used by one thread at a time.
class McpTransport {
 public:
  virtual ~McpTransport() = default;

  // Sends `message`, a request with id `id`, and answers the response to it (the whole JSON-RPC
  // object), or why none came within `timeout`. `method` names the request in errors.
  virtual Result<Json> exchange(std::string_view method, const Json& message, std::uint64_t id,
                                std::chrono::milliseconds timeout) = 0;
  // Sends a notification, which has no answer.
  virtual Status notify(const Json& message, std::chrono::milliseconds timeout) = 0;

  // The protocol revision both sides agreed on, which some transports send with every message.
  virtual void set_revision(const std::string& revision) { (void)revision; }

  // True once the connection was given up: a request timed out or an answer broke the
  // protocol. A broken transport is never used again.
  virtual bool broken() const = 0;

  // The connector process this transport owns, if any.
  virtual const ChildProcess* process() const { return nullptr; }
};

// True when `message` is the response (not a request) with exactly this numeric id.
bool is_response_to(const Json& message, std::uint64_t id);

// Refuses a message text too deep or too wide to parse safely; the error names what it was.
Status check_message_size(std::string_view text);

}  // namespace tolva
