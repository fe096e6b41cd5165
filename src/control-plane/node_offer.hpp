#pragma once

#include "control-plane/dispatcher.hpp"
#include "control-plane/storage.hpp"

namespace tolva::cp {

// What a device offers as a node, from its stored last heartbeat.
NodeOffer offer_of(const DeviceRecord& device);

}  // namespace tolva::cp
