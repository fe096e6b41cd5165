#include "support/control_plane_stand_in.hpp"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <variant>

#include "lib/platform/http_client.hpp"

namespace tolva::testing {

std::optional<ControlPlaneStandIn> ControlPlaneStandIn::start() {
  SpawnSpec spec;
  spec.program = "node";
  spec.args = {TOLVA_SOURCE_DIR "/tests/stand-ins/control-plane/server.mjs", "--port", "0"};
  spec.out = StdioMode::Pipe;
  spec.err = StdioMode::Inherit;
  auto started = spawn(spec);
  auto* child = std::get_if<ChildProcess>(&started);
  if (!child) return std::nullopt;

  // The first line is "listening http://127.0.0.1:PORT".
  std::string line;
  char c;
  for (;;) {
    ssize_t n = ::read(child->stdout_pipe().get(), &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  constexpr std::string_view kPrefix = "listening ";
  if (line.rfind(kPrefix, 0) != 0) return std::nullopt;
  return ControlPlaneStandIn(std::move(*child), line.substr(kPrefix.size()));
}

Json ControlPlaneStandIn::state() const {
  auto response = http_get(url_ + "/_test/state");
  if (!response) throw std::runtime_error("control plane stand-in: " + response.error());
  return Json::parse(response->body);
}

Json ControlPlaneStandIn::wait_for_heartbeats(int count) const {
  auto response =
      http_get(url_ + "/_test/wait?heartbeats=" + std::to_string(count), std::chrono::minutes(1));
  if (!response) throw std::runtime_error("control plane stand-in: " + response.error());
  return Json::parse(response->body);
}

void ControlPlaneStandIn::control(const Json& settings) const {
  auto response = http_post_json(url_ + "/_test/control", settings.dump());
  if (!response || response->status() != 200) {
    throw std::runtime_error("control plane stand-in refused the control request");
  }
}

}  // namespace tolva::testing
