/*
 * Matches JSON-RPC answers to their requests and refuses message text that is too deep or holds
 * too many values.
 */
#include "lib/connectors/mcp_transport.hpp"

#include "lib/base/json_depth.hpp"
#include "lib/connectors/json_size.hpp"

namespace tolva {

bool is_response_to(const Json& message, std::uint64_t id) {
  // A message with "method" is the other side's own request or notification, even when its id
  // equals ours.
  if (!message.is_object() || message.contains("method")) return false;
  auto it = message.find("id");
  // A string id ("1") or a negative one never matches.
  return it != message.end() && it->is_number_unsigned() && it->get<std::uint64_t>() == id;
}

Status check_message_size(std::string_view text) {
  if (!json_depth_within(text)) return fail(json_too_deep_text());
  if (!json_values_within(text)) {
    return fail("more than " + std::to_string(kJsonValueLimit) + " JSON values in one message");
  }
  return {};
}

}  // namespace tolva
