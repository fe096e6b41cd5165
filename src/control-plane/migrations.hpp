#pragma once

#include <vector>

namespace tolva::cp {

// One step of the schema. Steps are applied in order, each once, and never edited after they
// ship: a change is a new step. The SQL keeps to what SQLite and PostgreSQL both read.
struct Migration {
  int version;
  std::vector<const char*> statements;
};

const std::vector<Migration>& migrations();

}  // namespace tolva::cp
