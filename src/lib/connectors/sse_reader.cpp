#include "lib/connectors/sse_reader.hpp"

namespace tolva {

Status SseReader::line_done() {
  std::string_view line = line_;
  if (line.empty()) {
    if (has_data_) {
      std::string data = std::move(data_);
      data_.clear();
      has_data_ = false;
      TRY(on_event_(data));
    }
    return {};
  }
  if (line.starts_with(':')) return {};
  auto colon = line.find(':');
  std::string_view field = line.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
  if (value.starts_with(' ')) value.remove_prefix(1);
  if (field == "data") {
    if (has_data_) data_ += '\n';
    data_ += value;
    has_data_ = true;
  }
  return {};
}

Status SseReader::feed(std::string_view bytes) {
  for (char c : bytes) {
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') continue;  // the second half of a CRLF
    }
    if (c == '\r' || c == '\n') {
      after_cr_ = c == '\r';
      TRY(line_done());
      line_.clear();
      continue;
    }
    if (line_.size() + data_.size() >= max_event_) {
      return fail("an event larger than " + std::to_string(max_event_) + " bytes");
    }
    line_ += c;
  }
  return {};
}

}  // namespace tolva
