#pragma once

#include <cstddef>
#include <string>

#include "lib/base/json_record.hpp"

namespace tolva {

// How much of a connector's tool list reaches the page and the model. A connector is a program
// from outside: a valid answer can still hold millions of tools or megabytes of text, so each
// part of a listing is bounded, not only the bytes of one line.
struct ToolLimits {
  // Tools kept from one connector; later ones are left out.
  std::size_t tools_per_connector = 256;
  // A tool whose name is longer is left out: no model could be offered it.
  std::size_t name_bytes = 128;
  // Longer descriptions are cut, at a character boundary, and end with "…".
  std::size_t description_bytes = 4096;
  // A tool whose input schema is larger (as compact JSON) or deeper is left out.
  std::size_t schema_bytes = 64 * 1024;
  int schema_depth = 32;
  // The whole listing sent to the page; tools that would pass it are left out.
  std::size_t reply_bytes = 4 * 1024 * 1024;
};

// Appends the tool descriptions of `server` to `out` within `limits`, counting the compact size
// of what was appended into `reply_bytes`. A tool's known behaviour hints ("annotations":
// read-only, destructive, idempotent, open-world, title) come along when it gives any.
void append_tools(OrderedJson& out, const std::string& server, const Json& tools,
                  const ToolLimits& limits, std::size_t& reply_bytes);

// `text` cut to at most `bytes` bytes without splitting a UTF-8 sequence, ending with "…"
// when it was cut.
std::string cut_text(const std::string& text, std::size_t bytes);

}  // namespace tolva
