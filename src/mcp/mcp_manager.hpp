#pragma once

namespace tolva {

// The running connectors, started lazily and stopped on a save.
class McpManager {
 public:
  McpManager() = default;
};

}  // namespace tolva
