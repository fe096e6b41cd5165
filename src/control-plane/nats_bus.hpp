#pragma once

// One connection to a NATS server (libnats): publishing, and subscriptions whose handler runs
// on the library's delivery thread of that subscription, one message after another in the
// order the server sent them. Lost connections are reopened by the library without end.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/base/result.hpp"

namespace tolva::cp {

class NatsBus {
 public:
  using Handler = std::function<void(std::string_view data)>;

  // `url` is nats://[TOKEN@]HOST:PORT or tls://…; `name` shows in the server's monitoring. A
  // `token` given apart keeps it out of the address, which the process list shows to anyone.
  static Result<std::unique_ptr<NatsBus>> connect(const std::string& url, const std::string& name,
                                                  const std::string& token = "");
  ~NatsBus();
  // Ends the subscriptions and waits until no handler runs any more, then closes the
  // connection; later publishing fails. Called again, does nothing.
  void close();
  NatsBus(const NatsBus&) = delete;
  NatsBus& operator=(const NatsBus&) = delete;

  Status publish(const std::string& subject, std::string_view data);
  // The handler may be called until the bus is destroyed.
  Status subscribe(const std::string& subject, Handler handler);
  // Waits until the server has everything published so far, for at most `timeout_ms`.
  Status flush(std::uint64_t timeout_ms);

  struct State;

 private:
  explicit NatsBus(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Ends the library's own threads; for the end of a process that used a bus.
void close_nats_library();

// The address with any token or password taken out, for logs.
std::string nats_address_for_log(const std::string& url);

}  // namespace tolva::cp
