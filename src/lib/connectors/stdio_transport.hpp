#pragma once

#include <optional>

#include "lib/connectors/line_reader.hpp"
#include "lib/connectors/mcp_transport.hpp"

namespace tolva {

// Line-delimited JSON-RPC over a connector's standard input and output.
class StdioTransport final : public McpTransport {
 public:
  // At most this many lines are read while waiting for one response.
  static constexpr int kLineLimit = 1000;

  // With `owner` the transport stops that process (and its group) when dropped.
  StdioTransport(Fd input, LineReader output, std::optional<ChildProcess> owner)
      : input_(std::move(input)), output_(std::move(output)), owner_(std::move(owner)) {}
  ~StdioTransport() override;
  StdioTransport(const StdioTransport&) = delete;
  StdioTransport& operator=(const StdioTransport&) = delete;

  Result<Json> exchange(std::string_view method, const Json& message, std::uint64_t id,
                        std::chrono::milliseconds timeout) override;
  Status notify(const Json& message, std::chrono::milliseconds timeout) override;
  bool broken() const override { return broken_; }
  const ChildProcess* process() const override { return owner_ ? &*owner_ : nullptr; }

  // Owns the descriptor the output reader watches for the end of the stream.
  void keep(Fd ended) { output_.keep(std::move(ended)); }

 private:
  Status write_line(const Json& message);
  // Marks the connection broken and stops the owned process; returns `error`.
  Error give_up(std::string error);

  Fd input_;
  LineReader output_;
  std::optional<ChildProcess> owner_;
  bool broken_ = false;
};

}  // namespace tolva
