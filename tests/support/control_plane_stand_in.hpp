#pragma once

#include <optional>
#include <string>

#include "lib/base/json_record.hpp"
#include "lib/platform/process.hpp"

namespace tolva::testing {

// The Node control-plane stand-in (tests/stand-ins/control-plane/server.mjs) as a child process on
// a free loopback port. Killed when dropped.
class ControlPlaneStandIn {
 public:
  // Starts it and waits for the line that announces its address.
  static std::optional<ControlPlaneStandIn> start();

  const std::string& url() const { return url_; }
  // Devices, recorded requests and heartbeats with their signature check.
  Json state() const;
  // Blocks until `count` heartbeats have arrived (or a minute passed) and answers the state.
  Json wait_for_heartbeats(int count) const;
  // Sets the scripted answers (see the server's header comment).
  void control(const Json& settings) const;

 private:
  ControlPlaneStandIn(ChildProcess child, std::string url)
      : child_(std::move(child)), url_(std::move(url)) {}
  ChildProcess child_;
  std::string url_;
};

}  // namespace tolva::testing
