/*
 * Wraps one libnats connection for publishing and subscribing, turning library status codes into
 * error results. Each subscription is a heap object whose address is given to the library as the
 * callback closure, so the bus keeps it until its own destruction. Closing is the delicate part:
 * it ends deliveries, waits for the library's completion callbacks and closes the connection
 * before anything is freed. One mutex keeps subscribing and closing apart.
 */
#include "control-plane/nats_bus.hpp"

#include <nats/nats.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tolva::cp {

namespace {

// A subscription's messages wait in the library's queue up to these bounds while the handler
// is busy; past them the library drops, and the relay's sequence numbers notice.
constexpr int kPendingMessages = 1'000'000;
constexpr int kPendingBytes = 128 * 1024 * 1024;
constexpr std::int64_t kConnectTimeoutMs = 5000;
constexpr std::int64_t kReconnectWaitMs = 250;
constexpr auto kHandlerEndWait = std::chrono::seconds(10);

Error nats_error(const char* what, natsStatus status) {
  return fail(std::string(what) + ": " + natsStatus_GetText(status));
}

// `finished` is guarded by `mu` and set by `on_complete` on a library thread, while
// `wait_finished` sleeps on `cv`.
struct Subscription {
  NatsBus::Handler handler;
  natsSubscription* sub = nullptr;
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
};

void on_message(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
  auto* s = static_cast<Subscription*>(closure);
  // The view points into the message, which is destroyed right after the handler returns; a
  // handler that needs the data later must copy it.
  s->handler(
      std::string_view(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg))));
  natsMsg_Destroy(msg);
}

void on_complete(void* closure) {
  auto* s = static_cast<Subscription*>(closure);
  std::lock_guard lock(s->mu);
  s->finished = true;
  s->cv.notify_all();
}

}  // namespace

struct NatsBus::State {
  natsOptions* options = nullptr;
  natsConnection* connection = nullptr;
  std::mutex mu;
  std::vector<std::unique_ptr<Subscription>> subscriptions;

  bool closed = false;

  void close() {
    std::lock_guard lock(mu);
    if (closed) return;
    closed = true;
    // Unsubscribing fails when the connection is already closed, for instance; the wait is then
    // left to the second loop, after the close below. For a subscription that has finished, that
    // second wait returns at once.
    for (auto& s : subscriptions) {
      // The handler may be running: wait for the library to say it has returned for good.
      if (natsSubscription_Unsubscribe(s->sub) == NATS_OK) wait_finished(*s);
    }
    if (connection) natsConnection_Close(connection);
    // With the connection closed the library has ended every delivery.
    for (auto& s : subscriptions) wait_finished(*s);
  }

  static void wait_finished(Subscription& s) {
    std::unique_lock lock(s.mu);
    // The predicate covers a completion that came before the wait began. The wait is bounded, so a
    // stuck handler delays closing but cannot block it forever.
    s.cv.wait_for(lock, kHandlerEndWait, [&] { return s.finished; });
  }

  ~State() {
    close();
    for (auto& s : subscriptions) natsSubscription_Destroy(s->sub);
    if (connection) natsConnection_Destroy(connection);
    if (options) natsOptions_Destroy(options);
  }
};

Result<std::unique_ptr<NatsBus>> NatsBus::connect(const std::string& url, const std::string& name,
                                                  const std::string& token) {
  // From here on an early return frees whatever was created, through the destructor of `State`,
  // which allows for a missing connection or options.
  auto state = std::make_unique<State>();
  natsStatus s = natsOptions_Create(&state->options);
  if (s != NATS_OK) return nats_error("NATS options", s);
  auto* o = state->options;
  if ((s = natsOptions_SetURL(o, url.c_str())) != NATS_OK) return nats_error("NATS address", s);
  if (!token.empty() && (s = natsOptions_SetToken(o, token.c_str())) != NATS_OK)
    return nats_error("NATS token", s);
  natsOptions_SetName(o, name.c_str());
  natsOptions_SetTimeout(o, kConnectTimeoutMs);
  natsOptions_SetAllowReconnect(o, true);
  // A negative count means reconnecting without limit. This applies to a connection that was once
  // made: a failed first attempt is returned as an error below.
  natsOptions_SetMaxReconnect(o, -1);
  natsOptions_SetReconnectWait(o, kReconnectWaitMs);
  // What this connection publishes never comes back to its own subscriptions.
  natsOptions_SetNoEcho(o, true);
  if ((s = natsConnection_Connect(&state->connection, o)) != NATS_OK)
    return nats_error(("cannot reach NATS at " + nats_address_for_log(url)).c_str(), s);
  return std::unique_ptr<NatsBus>(new NatsBus(std::move(state)));
}

NatsBus::NatsBus(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defaulted here because destroying the `unique_ptr` needs the full definition of `State`, which
// the header only declares.
NatsBus::~NatsBus() = default;

void NatsBus::close() {
  state_->close();
}

Status NatsBus::publish(const std::string& subject, std::string_view data) {
  natsStatus s = natsConnection_Publish(state_->connection, subject.c_str(), data.data(),
                                        static_cast<int>(data.size()));
  if (s != NATS_OK) return nats_error("NATS publish", s);
  return {};
}

Status NatsBus::subscribe(const std::string& subject, Handler handler) {
  auto sub = std::make_unique<Subscription>();
  sub->handler = std::move(handler);
  // Held until the subscription is stored, so `close` either sees it in the list or has already
  // set `closed` and makes this call fail.
  std::lock_guard lock(state_->mu);
  if (state_->closed) return fail("NATS subscribe: the bus is closed");
  natsStatus s = natsConnection_Subscribe(&sub->sub, state_->connection, subject.c_str(),
                                          on_message, sub.get());
  if (s != NATS_OK) return nats_error("NATS subscribe", s);
  natsSubscription_SetPendingLimits(sub->sub, kPendingMessages, kPendingBytes);
  natsSubscription_SetOnCompleteCB(sub->sub, on_complete, sub.get());
  state_->subscriptions.push_back(std::move(sub));
  return {};
}

Status NatsBus::flush(std::uint64_t timeout_ms) {
  natsStatus s =
      natsConnection_FlushTimeout(state_->connection, static_cast<std::int64_t>(timeout_ms));
  if (s != NATS_OK) return nats_error("NATS flush", s);
  return {};
}

void close_nats_library() {
  nats_CloseAndWait(5000);
}

std::string nats_address_for_log(const std::string& url) {
  auto scheme = url.find("://");
  auto start = scheme == std::string::npos ? 0 : scheme + 3;
  auto at = url.find('@', start);
  auto slash = url.find('/', start);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return url;
  return url.substr(0, start) + url.substr(at + 1);
}

}  // namespace tolva::cp
