// The service's sockets: Boost.Beast's HTTP/1.1 parser and serializer and its WebSocket, on
// Boost.Asio. Everything the routes need arrives as plain HttpRequest values; nothing of Beast
// leaves this file.
#include "control-plane/server.hpp"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "control-plane/limits.hpp"
#include "control-plane/node_gate.hpp"
#include "control-plane/node_offer.hpp"
#include "control-plane/query_string.hpp"
#include "control-plane/routes.hpp"

namespace tolva::cp {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

constexpr const char* kNodePath = "/v1/node/ws";

// What all connections have in common. `mu` guards the two counts, which change from several
// threads; the options are only read once the server is built.
struct Shared {
  Service& service;
  ServerOptions options;
  std::mutex mu;
  std::size_t open = 0;
  std::unordered_map<std::string, std::size_t> open_by_address;
};

// One open connection, counted in all and for its address while it lives. A connection that
// upgrades to a node's socket hands its slot on.
class ConnectionSlot {
 public:
  // Nothing when the service, or this address, already holds as many as it may.
  static std::shared_ptr<ConnectionSlot> take(Shared& shared, const std::string& address) {
    std::lock_guard lock(shared.mu);
    auto& mine = shared.open_by_address[address];
    if (shared.open >= shared.options.max_connections ||
        mine >= shared.options.max_connections_per_address) {
      // Looking the address up created a zero entry if there was none. It is removed on refusal,
      // so refused addresses do not pile up in the map.
      if (mine == 0) shared.open_by_address.erase(address);
      return nullptr;
    }
    ++shared.open;
    ++mine;
    return std::shared_ptr<ConnectionSlot>(new ConnectionSlot(shared, address));
  }
  // Runs on whichever thread lets go of the last reference, hence the lock. The entry goes when
  // its count reaches zero, so the map holds only addresses with open connections.
  ~ConnectionSlot() {
    std::lock_guard lock(shared_.mu);
    --shared_.open;
    auto it = shared_.open_by_address.find(address_);
    if (it != shared_.open_by_address.end() && --it->second == 0) shared_.open_by_address.erase(it);
  }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  const std::string& address() const { return address_; }

 private:
  ConnectionSlot(Shared& shared, std::string address)
      : shared_(shared), address_(std::move(address)) {}
  Shared& shared_;
  std::string address_;
};

template <class Message>
void add_cors(Message& m) {
  // The app's web view calls from its own origin; nothing here relies on cookies.
  m.set(http::field::access_control_allow_origin, "*");
  m.set(http::field::access_control_allow_methods, "GET, POST, OPTIONS");
  m.set(http::field::access_control_allow_headers, "content-type, authorization");
  m.set(http::field::access_control_max_age, "600");
}

// The peer may be gone before it is asked for its address. Such connections are all counted under
// the one name "unknown".
std::string remote_of(const tcp::socket& socket) {
  beast::error_code ec;
  auto endpoint = socket.remote_endpoint(ec);
  return ec ? std::string("unknown") : endpoint.address().to_string();
}

// ---------------------------------------------------------------------------------------------
// A node's WebSocket.

class NodeSession final : public NodeLink, public std::enable_shared_from_this<NodeSession> {
 public:
  NodeSession(Shared& shared, std::shared_ptr<ConnectionSlot> slot, tcp::socket socket,
              std::string device_id)
      : shared_(shared),
        slot_(std::move(slot)),
        ws_(std::move(socket)),
        device_id_(std::move(device_id)) {}

  // Takes over after HttpSession has read the upgrade request, which is passed in because its
  // header is no longer on the socket.
  void start(http::request<http::empty_body> request) {
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = 10s;
    timeouts.idle_timeout = std::chrono::milliseconds(shared_.options.node_idle_ms);
    // Beast pings a quiet peer once half the idle time has passed, so a node without work stays
    // connected as long as it answers, and one that vanished is dropped.
    timeouts.keep_alive_pings = true;
    // The WebSocket stream keeps its own timeouts, so the TCP stream's timer is switched off and
    // the two do not compete.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(timeouts);
    ws_.read_message_max(kMaxNodeMessageBytes);
    ws_.async_accept(request,
                     beast::bind_front_handler(&NodeSession::accepted, shared_from_this()));
  }

  // May be called from any thread: the work is posted to the connection's strand, the only place
  // `queue_` is touched, so it needs no lock. The limit of 64 includes the message being written.
  void send(std::string text) override {
    net::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      // A node that does not take its jobs is cut off rather than buffered without end.
      if (self->queue_.size() >= 64) return self->close_now();
      self->queue_.push_back(std::move(text));
      // Only a message that finds the queue empty starts a write; otherwise one is already out and
      // on_write carries on. Beast allows a single write at a time on a stream.
      if (self->queue_.size() == 1) self->write_next();
    });
  }

  // Posted like `send`, so the caller is never re-entered: the detach comes later, when the
  // pending read fails.
  void close() override {
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->close_now(); });
  }

 private:
  // After a failed handshake nothing was attached, so there is nothing to detach; the session ends
  // with the handler's reference.
  void accepted(beast::error_code ec) {
    if (ec) return;
    auto device = shared_.service.storage.device(device_id_);
    NodeOffer offer;
    // If the device cannot be read from storage, the node is still attached, with a default offer.
    if (device && *device) offer = offer_of(**device);
    // Attaching comes before the first read, so the dispatcher already knows this link when a
    // message from it arrives.
    shared_.service.dispatcher.attach(device_id_, shared_from_this(), std::move(offer));
    attached_ = true;
    log("node connected");
    read();
  }

  void read() {
    ws_.async_read(buffer_, beast::bind_front_handler(&NodeSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    // A failed read is the one way to `lost`. Other failures close the socket, which makes the
    // pending read fail and leads here.
    if (ec) return lost();
    // Binary messages are dropped without an answer. The view handed on for a text message points
    // into `buffer_` and ends with the consume below, so the dispatcher must copy what it keeps.
    if (ws_.got_text()) {
      auto data = buffer_.cdata();
      shared_.service.dispatcher.on_message(
          this, std::string_view(static_cast<const char*>(data.data()), data.size()));
    }
    buffer_.consume(buffer_.size());
    // An idle node keeps no read buffer.
    buffer_.shrink_to_fit();
    // The next read starts only when the dispatcher has returned, so one node's messages are
    // handled one at a time and in order.
    read();
  }

  void write_next() {
    ws_.text(true);
    ws_.async_write(net::buffer(queue_.front()),
                    beast::bind_front_handler(&NodeSession::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    if (ec) return close_now();
    // The write refers to the string at the front, so it is removed only after the write
    // completes. Appending to a deque meanwhile leaves that string where it is.
    queue_.pop_front();
    if (!queue_.empty()) write_next();
  }

  // Cuts the TCP connection without a WebSocket closing handshake, since a peer that stopped
  // reading could hold that up. The flag makes repeated calls harmless, for example when a full
  // queue and a failed write both ask for it.
  void close_now() {
    if (closing_) return;
    closing_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

  // The flag ensures that one attach is matched by one detach.
  void lost() {
    if (!attached_) return;
    attached_ = false;
    shared_.service.dispatcher.detach(this);
    log("node disconnected");
  }

  void log(const char* what) {
    if (shared_.options.log) shared_.options.log(std::string(what) + " device=" + device_id_);
  }

  Shared& shared_;
  std::shared_ptr<ConnectionSlot> slot_;
  websocket::stream<beast::tcp_stream> ws_;
  std::string device_id_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  bool attached_ = false;
  bool closing_ = false;
};

// ---------------------------------------------------------------------------------------------
// An HTTP connection: requests one after another, each answered whole or as a stream.

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // The session owns itself through the references held by its pending operations, its queued
  // steps and a route's Reply. When the last of these goes, the session ends and gives its slot
  // back.
  HttpSession(Shared& shared, std::shared_ptr<ConnectionSlot> slot, tcp::socket socket)
      : shared_(shared), slot_(std::move(slot)), stream_(std::move(socket)) {}

  void start() { read_header(); }

  // Steps of an answer given later, queued on the session's strand.
  struct Whole {
    // An answer is either one Whole, or a Head followed by its Pieces and a Last. The routes must
    // keep to that order, as write_step sends what it finds at the front without checking.
    HttpResponse response;
  };
  struct Head {
    unsigned status;
    std::string content_type;
  };
  struct Piece {
    std::string data;
  };
  struct Last {};
  using Step = std::variant<Whole, Head, Piece, Last>;

  // Callable from any thread, like NodeSession::send. The step at the front is the one being
  // written, so only a step that finds the queue empty starts a write.
  void post(Step step) {
    net::post(stream_.get_executor(),
              [self = shared_from_this(), step = std::move(step)]() mutable {
                self->steps_.push_back(std::move(step));
                if (self->steps_.size() == 1) self->write_step();
              });
  }

 private:
  // Beast's parsers serve one message each, so every request gets a new one. `buffer_` is kept, as
  // it may already hold the start of the next request.
  void read_header() {
    header_.emplace();
    header_->header_limit(kMaxHeaderBytes);
    // The chat route takes more than the others; the body's own parser applies the limit.
    header_->body_limit(kMaxChatBodyBytes);
    // Set once for header and body together, as nothing extends it in between. It also limits how
    // long a kept-alive connection may wait for its next request.
    stream_.expires_after(std::chrono::milliseconds(shared_.options.read_deadline_ms));
    http::async_read_header(stream_, buffer_, *header_,
                            beast::bind_front_handler(&HttpSession::on_header, shared_from_this()));
  }

  void on_header(beast::error_code ec, std::size_t) {
    // A declared length over the limit is refused before any of the body is read.
    if (ec == http::error::body_limit) return too_large();
    if (ec == http::error::header_limit) {
      // The end of this request was not found, so no further request could be read from the
      // connection.
      keep_alive_ = false;
      return post(Whole{error_response(431, "the request's header is too large")});
    }
    // A closed connection, an expired deadline or malformed HTTP ends here without an answer.
    if (ec) return shut();
    // Timed from the header's arrival, so the wait between two requests does not count in the
    // logged duration.
    started_ = std::chrono::steady_clock::now();
    auto& req = header_->get();
    std::string_view target(req.target().data(), req.target().size());
    // The path is normalised just as in `plain`, so the body limit is chosen for the same path
    // that is routed later.
    auto path = collapse_slashes(target.substr(0, target.find('?')));
    if (websocket::is_upgrade(req) && path == kNodePath) return upgrade();
    auto limit = path == "/v1/chat/completions" ? kMaxChatBodyBytes : kMaxBodyBytes;
    if (auto length = header_->content_length(); length && *length > limit) return too_large();
    // Moving the header parser into one with a string body keeps the header already read. A
    // chunked body declares no length and so passes the check above; the limit set here stops it
    // while it is being read.
    body_.emplace(std::move(*header_));
    body_->body_limit(limit);
    http::async_read(stream_, buffer_, *body_,
                     beast::bind_front_handler(&HttpSession::on_request, shared_from_this()));
  }

  // The refused body is still unread on the connection and would be taken for the next request, so
  // the connection must not be reused.
  void too_large() {
    keep_alive_ = false;
    post(Whole{error_response(413, "the body is too large")});
  }

  HttpRequest plain(const http::request_header<>& req, std::string body) const {
    HttpRequest r;
    r.method = std::string(req.method_string());
    std::string target(req.target());
    auto q = target.find('?');
    // Without a '?', `q` is npos and the whole target is the path. "/v1/models?a=1" gives the path
    // "/v1/models" and the query "a=1".
    r.path = collapse_slashes(std::string_view(target).substr(0, q));
    if (q != std::string::npos) r.query = target.substr(q + 1);
    // A query over the limit is dropped whole instead of being cut, so a route sees no query at
    // all and not half of a value.
    if (r.query.size() > kMaxQueryBytes) r.query.clear();
    r.authorization = std::string(req[http::field::authorization]);
    r.body = std::move(body);
    r.remote = client_address(req);
    return r;
  }

  // The peer, or behind the trusted reverse proxy the client it names last in
  // X-Forwarded-For (the entry the proxy itself added; earlier ones are the client's to forge).
  std::string client_address(const http::request_header<>& req) const {
    const auto& proxy = shared_.options.trusted_proxy;
    // The header counts only when the peer itself is the configured proxy. From anyone else it is
    // ignored and the socket's address is used.
    if (proxy.empty() || slot_->address() != proxy) return slot_->address();
    std::string_view forwarded(req["X-Forwarded-For"].data(), req["X-Forwarded-For"].size());
    // "a, b" leaves " b", trimmed to "b". If nothing remains, or more than 64 characters, the
    // proxy's own address is used, which also bounds the length of the rate limiter's key.
    auto comma = forwarded.rfind(',');
    auto last = comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1);
    while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
    while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
    if (last.empty() || last.size() > 64) return slot_->address();
    return std::string(last);
  }

  void upgrade() {
    auto& req = header_->get();
    // Filled in before admission because both admit_node and the log line read from it.
    request_ = plain(req, "");
    auto admission = admit_node(shared_.service, request_);
    if (!admission.device) {
      // A refused node gets an ordinary HTTP answer, as the protocol has not been switched yet,
      // and the connection closes after it.
      keep_alive_ = false;
      log_line(admission.refusal.status);
      return post(Whole{admission.refusal});
    }
    http::request<http::empty_body> upgrade_request = header_->release();
    // The slot is shared and not taken anew, so the count does not change and the upgrade cannot
    // fail on a full service. This session has no socket from here on and must start no more reads
    // or writes.
    auto node = std::make_shared<NodeSession>(shared_, slot_, stream_.release_socket(),
                                              admission.device->id);
    log_line(101);
    node->start(std::move(upgrade_request));
  }

  void on_request(beast::error_code ec, std::size_t) {
    if (ec == http::error::body_limit) return too_large();
    if (ec) return shut();
    auto& req = body_->get();
    keep_alive_ = req.keep_alive();
    request_ = plain(req, std::move(req.body()));
    // Counts requests that were read in full; upgrades and those refused for their size do not
    // reach this line.
    shared_.service.metrics.requests.fetch_add(1);
    // A browser's preflight is answered here for any path, before the routes and their rate
    // limits.
    if (req.method() == http::verb::options) return post(Whole{HttpResponse{204, "", ""}});
    // While a route answers, the job's own deadlines apply, not the read deadline.
    stream_.expires_never();
    auto reply = std::make_shared<SessionReply>(shared_from_this());
    std::optional<HttpResponse> answer;
    try {
      // An empty result means the route kept `reply` and will answer through it, perhaps from
      // another thread, so nothing is posted here.
      answer = route_request(shared_.service, request_, reply);
    } catch (const std::exception& e) {
      // A route that throws is a fault to fix; the service answers and says so, but stays up.
      if (shared_.options.log) shared_.options.log("fault in " + request_.path + ": " + e.what());
      answer = error_response(500, "internal error");
    }
    if (answer) post(Whole{std::move(*answer)});
  }

  // The routes' Reply, forwarding to the session.
  class SessionReply final : public Reply {
   public:
    // Holding the session keeps the connection and its slot in being while a job still has an
    // answer to give, even if no read or write is pending.
    explicit SessionReply(std::shared_ptr<HttpSession> session) : session_(std::move(session)) {}
    void whole(HttpResponse response) override { step(Whole{std::move(response)}); }
    void begin_stream(unsigned status, std::string content_type) override {
      step(Head{status, std::move(content_type)});
    }
    void write(std::string data) override { step(Piece{std::move(data)}); }
    void end() override { step(Last{}); }

   private:
    void step(Step s) { session_->post(std::move(s)); }
    std::shared_ptr<HttpSession> session_;
  };

  void write_step() {
    auto& step = steps_.front();
    // Renewed for each step, so a long answer may run on while a consumer that stops reading is
    // cut off within one deadline.
    stream_.expires_after(std::chrono::milliseconds(shared_.options.read_deadline_ms));
    auto self = shared_from_this();
    if (auto* w = std::get_if<Whole>(&step)) {
      // Shared with the handler, because the response must outlive this call until the write
      // completes. The 11 stands for HTTP/1.1.
      auto res = std::make_shared<http::response<http::string_body>>(
          static_cast<http::status>(w->response.status), 11);
      add_cors(*res);
      if (!w->response.content_type.empty())
        res->set(http::field::content_type, w->response.content_type);
      res->keep_alive(keep_alive_);
      res->body() = std::move(w->response.body);
      res->prepare_payload();
      log_line(w->response.status);
      http::async_write(stream_, *res, [self, res](beast::error_code ec, std::size_t) {
        // A Whole finishes the answer, so anything queued behind it is dropped too. The next
        // request is read only after this, which keeps pipelined requests in order.
        self->steps_.clear();
        if (ec) return self->shut();
        if (!self->keep_alive_) return self->linger();
        self->read_header();
      });
    } else if (auto* h = std::get_if<Head>(&step)) {
      // The write refers to both the head and its serializer after this call returns, so they are
      // members and are released with the Last step.
      head_ = std::make_unique<http::response<http::empty_body>>(
          static_cast<http::status>(h->status), 11);
      add_cors(*head_);
      head_->set(http::field::content_type, h->content_type);
      head_->set(http::field::cache_control, "no-cache");
      head_->keep_alive(keep_alive_);
      // The length is not known in advance. Only the header goes out through the serializer; the
      // chunks are framed by hand in the branches below.
      head_->chunked(true);
      head_serializer_ = std::make_unique<http::response_serializer<http::empty_body>>(*head_);
      log_line(h->status);
      http::async_write_header(stream_, *head_serializer_,
                               [self](beast::error_code ec, std::size_t) { self->stepped(ec); });
    } else if (auto* p = std::get_if<Piece>(&step)) {
      // Pieces that queued up while the last write was out go together, as one chunk.
      std::size_t merged = 1;
      while (merged < steps_.size() && std::holds_alternative<Piece>(steps_[merged])) ++merged;
      // With "a", "b", "c" and a Last queued, `merged` is 3: the three are replaced by one Piece
      // "abc" and the Last stays behind it. No write is out at this point, so the queue may be
      // rearranged.
      if (merged > 1) {
        std::string joined;
        for (std::size_t i = 0; i < merged; ++i) joined += std::get<Piece>(steps_[i]).data;
        steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(merged));
        steps_.push_front(Piece{std::move(joined)});
        // The old pointer referred to an element that was just erased.
        p = &std::get<Piece>(steps_.front());
      }
      net::async_write(stream_, http::make_chunk(net::buffer(p->data)),
                       [self](beast::error_code ec, std::size_t) { self->stepped(ec); });
    } else {
      net::async_write(stream_, http::make_chunk_last(), [self](beast::error_code ec, std::size_t) {
        self->steps_.clear();
        // The serializer refers to the head, so it is released first.
        self->head_serializer_.reset();
        self->head_.reset();
        if (ec || !self->keep_alive_) return self->shut();
        self->read_header();
      });
    }
  }

  void stepped(beast::error_code ec) {
    if (ec) {
      // The consumer went away: the rest of the answer has nowhere to go.
      steps_.clear();
      // A job that is still running may go on posting. Each such step fails on the closed socket
      // and is discarded here in turn.
      return shut();
    }
    steps_.pop_front();
    // With the queue empty nothing is written until the next `post`, which then finds its step
    // alone and starts again.
    if (!steps_.empty()) write_step();
  }

  // Closes after a refusal without losing it: the client may still be sending the body that
  // was refused, and closing with unread bytes would reset the connection before it reads the
  // answer. So the sending side closes first and what still arrives is read and dropped, for
  // one read deadline at most.
  void linger() {
    beast::error_code ignored;
    // Only the sending side is closed: the client sees the end of the answer, while its remaining
    // bytes can still be received.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::milliseconds(shared_.options.read_deadline_ms));
    drain_ = std::make_shared<std::array<char, 4096>>();
    stream_.async_read_some(net::buffer(*drain_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->shut();
                              self->linger();
                            });
  }

  // Errors are ignored because the peer may have closed already. No new operation is started, so
  // the session ends once its remaining references are gone.
  void shut() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  void log_line(unsigned status) {
    if (!shared_.options.log) return;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started_)
                  .count();
    // The path only: queries carry signatures, bodies carry contents.
    shared_.options.log("request " + request_.method + " " + request_.path + " " +
                        std::to_string(status) + " " + std::to_string(ms) + "ms from " +
                        request_.remote);
  }

  Shared& shared_;
  std::shared_ptr<ConnectionSlot> slot_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> header_;
  std::optional<http::request_parser<http::string_body>> body_;
  HttpRequest request_;
  bool keep_alive_ = true;
  std::shared_ptr<std::array<char, 4096>> drain_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  // Touched only on the session's strand; the front element stays in place until its write
  // completes.
  std::deque<Step> steps_;
  std::unique_ptr<http::response<http::empty_body>> head_;
  std::unique_ptr<http::response_serializer<http::empty_body>> head_serializer_;
};

// ---------------------------------------------------------------------------------------------

class BeastServer final : public Server {
 public:
  // Members are initialised in declaration order, so `shared_` must stay first: the thread count
  // for the io_context is read from its options.
  BeastServer(Service& service, ServerOptions options)
      : shared_{service, std::move(options), {}, 0, {}},
        ioc_(shared_.options.threads),
        acceptor_(net::make_strand(ioc_)),
        tick_(ioc_),
        accept_pause_(ioc_),
        signals_(ioc_, SIGINT, SIGTERM) {}

  Status listen() {
    beast::error_code ec;
    // The host must be a literal IP address, since names are not resolved here: "localhost" is
    // refused.
    auto address = net::ip::make_address(shared_.options.host, ec);
    if (ec) return fail("bad listen address " + shared_.options.host + ": " + ec.message());
    tcp::endpoint endpoint(address, shared_.options.port);
    acceptor_.open(endpoint.protocol(), ec);
    // Lets a restarted service bind the port while connections of the previous run still linger in
    // the system. Each step runs only if the one before succeeded, so the first error is the one
    // reported.
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
      return fail("cannot listen on " + shared_.options.host + ":" +
                  std::to_string(shared_.options.port) + ": " + ec.message());
    return {};
  }

  std::uint16_t port() const override { return acceptor_.local_endpoint().port(); }

  void run() override {
    accept();
    schedule_tick();
    signals_.async_wait([this](beast::error_code, int) { stop(); });
    std::vector<std::thread> threads;
    // The calling thread is one of the pool, so the count starts at 1: with 4 threads, three are
    // started and this one makes the fourth.
    for (int i = 1; i < shared_.options.threads; ++i) threads.emplace_back([this] { ioc_.run(); });
    ioc_.run();
    for (auto& t : threads) t.join();
  }

  // Only tells the loops to return and does not wait for open answers; `run` does the joining.
  // Handlers that did not run are destroyed with the io_context.
  void stop() override { ioc_.stop(); }

 private:
  void accept() {
    // Each accepted socket gets a strand of its own, so the handlers of one session do not
    // overlap, whatever the number of threads, and sessions need no locks for their own fields.
    acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket s) {
      if (ec == net::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors, say: try again shortly rather than spin on the same error.
        accept_pause_.expires_after(50ms);
        accept_pause_.async_wait([this](beast::error_code) { accept(); });
        return;
      }
      // Answers stream in small pieces, each worth sending at once.
      beast::error_code ignored;
      s.set_option(tcp::no_delay(true), ignored);
      if (auto slot = ConnectionSlot::take(shared_, remote_of(s))) {
        std::make_shared<HttpSession>(shared_, std::move(slot), std::move(s))->start();
      } else {
        // Over the limit the connection is closed without an HTTP answer, so it costs no session.
        s.close(ignored);
      }
      accept();
    });
  }

  void schedule_tick() {
    tick_.expires_after(std::chrono::milliseconds(shared_.options.tick_ms));
    tick_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      shared_.service.dispatcher.tick();
      // Armed again only after the tick has returned, so ticks do not overlap; a slow one delays
      // the next.
      schedule_tick();
    });
  }

  // Must stay declared before the io_context and so be destroyed after it: destroying the
  // io_context frees the sessions in its pending handlers, and their slots still lock
  // `shared_.mu`.
  Shared shared_;
  net::io_context ioc_;
  tcp::acceptor acceptor_;
  net::steady_timer tick_;
  net::steady_timer accept_pause_;
  net::signal_set signals_;
};

}  // namespace

Result<std::unique_ptr<Server>> Server::create(Service& service, ServerOptions options) {
  if (options.threads < 1) options.threads = 1;
  auto server = std::make_unique<BeastServer>(service, std::move(options));
  // Listening happens before the server is handed out, so a port that is taken shows up as an
  // error here and not later in `run`.
  TRY(server->listen());
  return std::unique_ptr<Server>(std::move(server));
}

}  // namespace tolva::cp
