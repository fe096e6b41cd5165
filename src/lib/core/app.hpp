#pragma once

#include "lib/core/app_state.hpp"
#include "lib/core/events.hpp"
#include "lib/core/runtime.hpp"

namespace tolva {

// The application handle every command and background task receives.
struct App {
  AppState& state;
  EventSink& events;
  Runtime& runtime;
};

}  // namespace tolva
