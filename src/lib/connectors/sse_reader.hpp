#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "lib/base/result.hpp"

namespace tolva {

// Splits a server-sent event stream into events as its bytes arrive, in any pieces. Lines end
// with a line feed, a carriage return or both; "data" lines are joined with line feeds, an empty
// line ends the event, comments and other fields are skipped. An event larger than `max_event`
// fails the stream.
class SseReader {
 public:
  static constexpr std::size_t kMaxEvent = 16 * 1024 * 1024;

  // Called with each event's data; a failure stops the stream and is returned by `feed`.
  using OnEvent = std::function<Status(std::string_view data)>;

  explicit SseReader(OnEvent on_event, std::size_t max_event = kMaxEvent)
      : on_event_(std::move(on_event)), max_event_(max_event) {}

  Status feed(std::string_view bytes);

 private:
  Status line_done();

  OnEvent on_event_;
  std::size_t max_event_;
  std::string line_;
  std::string data_;
  bool has_data_ = false;
  bool after_cr_ = false;
};

}  // namespace tolva
