#include "lib/sharing/background_tasks.hpp"

namespace tolva {

void start_background_tasks(App& app) { (void)app; }

}  // namespace tolva
