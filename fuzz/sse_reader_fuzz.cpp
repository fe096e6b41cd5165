// A remote connector's event stream on any bytes: split into events the same whichever way the
// bytes arrive, and never an event over the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/connectors/sse_reader.hpp"

using namespace tolva;

namespace {

constexpr std::size_t kMaxEvent = 512;

std::vector<std::string> events_of(std::string_view bytes, std::size_t piece, bool& failed) {
  std::vector<std::string> events;
  SseReader reader(
      [&events](std::string_view data) -> Status {
        if (data.size() > kMaxEvent) std::abort();
        events.emplace_back(data);
        return {};
      },
      kMaxEvent);
  failed = false;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (!reader.feed(bytes.substr(at, piece)).ok()) {
      failed = true;
      break;
    }
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the size of the pieces the rest arrives in.
  std::size_t piece = data[0] % 16 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  bool whole_failed = false, pieces_failed = false;
  auto whole = events_of(bytes, bytes.size() + 1, whole_failed);
  auto pieces = events_of(bytes, piece, pieces_failed);
  if (whole_failed != pieces_failed) std::abort();
  if (!whole_failed && whole != pieces) std::abort();
  return 0;
}
