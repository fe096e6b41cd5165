#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/app.hpp"

namespace tolva {

// The pause after a beat that got any answer but 404, or failed, and after a failed
// registration. A 404 is followed by a new registration at once.
inline constexpr std::chrono::milliseconds kHeartbeatPause{60'000};

// "tolva-heartbeat|{deviceId}|{timestamp}|{capabilities}", the text the heartbeat signs.
std::string heartbeat_signed_text(std::string_view device_id, std::uint64_t timestamp_ms,
                                  std::string_view capabilities_text);

// The longest pause after heartbeats answered 404 again and again.
inline constexpr std::chrono::milliseconds kHeartbeatLongestPause{16 * 60'000};

// What one iteration leaves for the next: how many beats in a row were answered 404.
struct HeartbeatMemory {
  unsigned not_found_in_a_row = 0;
};

// One iteration: registers the device when it has no stored id, then sends one signed heartbeat
// to `base_url`. Returns how long to wait before the next iteration. Never fails; every failure
// only changes the pause. When the credential store cannot give the device key, nothing is sent.
// After a 404 the device registers anew at once the first time; while the 404s go on, the pause
// doubles from a minute up to kHeartbeatLongestPause.
std::chrono::milliseconds heartbeat_step(Storage& state, const std::string& base_url,
                                         HeartbeatMemory& memory);
// The same with nothing remembered from earlier iterations.
std::chrono::milliseconds heartbeat_step(Storage& state, const std::string& base_url);

// Runs heartbeat_step on the runtime, the first one at once, for as long as the runtime lives.
void start_heartbeat_loop(App& app);

}  // namespace tolva
