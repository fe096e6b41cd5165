#pragma once

#include <string>

#include "control-plane/http_types.hpp"
#include "control-plane/service.hpp"

namespace tolva::cp {

// Decides on a node's connection from the query of "/v1/node/ws": deviceId, ts and sig, signed
// as "tolva-node-ws|{deviceId}|{ts}". The device on success, else the answer to refuse with.
struct NodeAdmission {
  std::optional<DeviceRecord> device;
  HttpResponse refusal;
};

NodeAdmission admit_node(Service& service, const HttpRequest& request);

}  // namespace tolva::cp
