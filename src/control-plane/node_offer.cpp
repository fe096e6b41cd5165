/*
 * Turns a stored device record into the offer the dispatcher works with.
 */
#include "control-plane/node_offer.hpp"

#include "control-plane/signed_text.hpp"

namespace tolva::cp {

NodeOffer offer_of(const DeviceRecord& device) {
  NodeOffer offer;
  offer.shares = device.share_compute && !device.paused;
  // With exceptions off, broken JSON gives a discarded value instead of a throw; when
  // read_capabilities yields nothing, the offer keeps its initial models.
  auto caps = nlohmann::json::parse(device.capabilities_json, nullptr, false);
  if (auto read = read_capabilities(caps)) offer.models = read->models_cached;
  return offer;
}

}  // namespace tolva::cp
