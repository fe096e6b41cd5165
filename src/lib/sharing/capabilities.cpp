#include "lib/sharing/capabilities.hpp"

namespace tolva {

OrderedJson to_json(const Capabilities& c) {
  OrderedJson out = OrderedJson::object();
  if (c.chip) out["chip"] = *c.chip;
  out["memoryBytes"] = c.memory_bytes;
  if (c.gpu) out["gpu"] = *c.gpu;
  out["modelsCached"] = c.models_cached;
  if (c.region) out["region"] = *c.region;
  return out;
}

std::string capabilities_text(const Capabilities& c) {
  return compact_text(to_json(c));
}

}  // namespace tolva
