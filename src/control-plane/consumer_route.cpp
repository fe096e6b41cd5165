// The consumers' side, in the OpenAI chat-completions form: a bearer key made by the
// administrator, an eligible account behind it, and the answer of a network node.
#include <mutex>

#include "control-plane/eligibility.hpp"
#include "control-plane/limits.hpp"
#include "control-plane/random_id.hpp"
#include "control-plane/routes.hpp"

namespace tolva::cp {

namespace {

using Ordered = nlohmann::ordered_json;

HttpResponse openai_error(unsigned status, const std::string& message, const char* type) {
  Ordered body;
  body["error"] = {{"message", message}, {"type", type}, {"code", nullptr}};
  return json_response(status, body);
}

// An outage answers 503 so the consumer can tell it from any other storage error, which answers
// 500 without the underlying text.
HttpResponse storage_refusal(const std::string& error) {
  if (storage_unavailable(error))
    return openai_error(503, kDatabaseUnavailableAnswer, "unavailable");
  return openai_error(500, "storage failure", "server_error");
}

// Indent -1 keeps the JSON on one line, which the event stream needs because a raw line break
// would end the data field. Invalid UTF-8 is replaced, where the default handler would throw.
std::string compact(const Ordered& v) {
  return v.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

// The account of the request's bearer key, or the refusal.
std::optional<std::string> consumer_account(Service& service, const HttpRequest& request,
                                            HttpResponse& refusal) {
  const std::string prefix = "Bearer ";
  const auto& header = request.authorization;
  // The prefix is 7 characters and is matched with its exact case, so a passing header has 8 to
  // 256 characters and a key of 1 to 249. Longer headers are refused before any hashing or lookup.
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0 ||
      header.size() > 256) {
    refusal = openai_error(401, "a consumer key is needed: Authorization: Bearer <key>",
                           "invalid_request_error");
    return std::nullopt;
  }
  // Storage and the limiter are given this hash, not the key itself.
  auto key_hash = sha256_hex(header.substr(prefix.size()));
  auto account = service.storage.key_account(key_hash);
  if (!account) {
    refusal = storage_refusal(account.error());
    return std::nullopt;
  }
  // Two layers: a failed outer result means storage could not answer, while an empty inner value
  // means it answered and knows no account for this key.
  if (!*account) {
    refusal = openai_error(401, "unknown consumer key", "invalid_request_error");
    return std::nullopt;
  }
  // Each key its own share, so one busy consumer cannot crowd out the others.
  if (service.key_limit) {
    // Checked after the lookup, so unknown keys are turned away without touching the limiter. When
    // the limiter itself fails, the request is refused, not let through.
    auto allowed = service.key_limit->check(key_hash);
    if (!allowed) {
      refusal = storage_refusal(allowed.error());
      return std::nullopt;
    }
    if (!*allowed) {
      refusal = openai_error(429, "too many requests with this key; try again shortly",
                             "rate_limit_error");
      return std::nullopt;
    }
  }
  return **account;
}

// The messages as a node takes them: {role, content} with text content. Content given as a
// list of parts keeps its text parts.
Result<nlohmann::json> job_messages(const nlohmann::json& given) {
  // A request without messages arrives here as JSON null and gets this same refusal.
  if (!given.is_array() || given.empty() || given.size() > kMaxChatMessages)
    return fail("messages must be a list of 1 to 256 messages");
  nlohmann::json out = nlohmann::json::array();
  for (const auto& m : given) {
    if (!m.is_object()) return fail("each message must be an object");
    auto role = m.find("role");
    auto content = m.find("content");
    if (role == m.end() || !role->is_string() || role->get_ref<const std::string&>().size() > 32)
      return fail("each message needs a role");
    std::string text;
    if (content != m.end() && content->is_string()) {
      text = content->get<std::string>();
    } else if (content != m.end() && content->is_array()) {
      // Parts are joined with nothing between them: the texts "a" and "b" give "ab". Parts without
      // a string text are skipped, so a list of nothing but such parts gives an empty content, not
      // an error.
      for (const auto& part : *content) {
        auto t = part.is_object() ? part.find("text") : part.end();
        if (part.is_object() && t != part.end() && t->is_string()) text += t->get<std::string>();
      }
    } else {
      return fail("each message needs a text content");
    }
    // Members other than role and content are left behind here and do not reach the node.
    out.push_back({{"role", *role}, {"content", std::move(text)}});
  }
  return out;
}

// Turns the job's events into the consumer's answer: server-sent events, or one JSON answer.
// The status line waits for the first piece, so a job that fails before answering gets a
// plain error status.
class ChatSink final : public JobSink {
 public:
  ChatSink(std::shared_ptr<Reply> reply, bool stream, std::string model, std::uint64_t created)
      : reply_(std::move(reply)), stream_(stream), model_(std::move(model)), created_(created) {
    id_ = random_id("chatcmpl-", 12);
  }

  void chunk(const std::string& delta) override {
    std::lock_guard lock(mu_);
    if (ended_) return;
    if (!stream_) {
      // Without streaming nothing goes out before the end; done() sends the collected text in one
      // answer.
      text_ += delta;
      return;
    }
    open();
    Ordered d = {{"content", delta}};
    // The role goes out once, on the first event; later events carry the content alone.
    if (first_) d = {{"role", "assistant"}, {"content", delta}};
    first_ = false;
    reply_->write("data: " + compact(event(d, nullptr)) + "\n\n");
  }

  void done(const JobUsage& usage) override {
    std::lock_guard lock(mu_);
    if (ended_) return;
    ended_ = true;
    Ordered counts = {{"prompt_tokens", usage.input_tokens},
                      {"completion_tokens", usage.output_tokens},
                      {"total_tokens", usage.input_tokens + usage.output_tokens}};
    if (!stream_) {
      Ordered body;
      body["id"] = id_;
      body["object"] = "chat.completion";
      body["created"] = created_;
      body["model"] = model_;
      body["choices"] =
          Ordered::array({Ordered{{"index", 0},
                                  {"message", {{"role", "assistant"}, {"content", text_}}},
                                  {"finish_reason", "stop"}}});
      body["usage"] = counts;
      reply_->whole(json_response(200, body));
      return;
    }
    // A job can finish without a single chunk, and the stream must still be opened before its last
    // event.
    open();
    Ordered last = event(Ordered::object(), "stop");
    last["usage"] = counts;
    reply_->write("data: " + compact(last) + "\n\ndata: [DONE]\n\n");
    reply_->end();
  }

  // As when no node is found at once: the consumer may try again.
  void unavailable(const std::string& message) override {
    std::lock_guard lock(mu_);
    if (ended_) return;
    ended_ = true;
    // open() alone sets started_, and a whole answer never calls it. So without streaming this
    // branch is taken even after text was collected, and the consumer gets a plain error status in
    // place of partial text. failed() works the same way.
    if (!started_) return reply_->whole(openai_error(503, message, "unavailable"));
    Ordered error;
    error["error"] = {{"message", message}, {"type", "unavailable"}, {"code", nullptr}};
    reply_->write("event: error\ndata: " + compact(error) + "\n\n");
    reply_->end();
  }

  void failed(const std::string& message) override {
    std::lock_guard lock(mu_);
    if (ended_) return;
    ended_ = true;
    if (!started_) {
      reply_->whole(openai_error(502, message, "node_error"));
      return;
    }
    // Mid-answer: an error event, never a silent end and never [DONE].
    Ordered error;
    error["error"] = {{"message", message}, {"type", "node_error"}, {"code", nullptr}};
    reply_->write("event: error\ndata: " + compact(error) + "\n\n");
    reply_->end();
  }

 private:
  // Sends the status line once. Callers hold mu_. After this the status can no longer change, so a
  // failure has to be told in an event.
  void open() {
    if (started_) return;
    started_ = true;
    reply_->begin_stream(200, "text/event-stream");
  }

  // Wraps one delta in the chunk form; id, created and model stay the same through the whole
  // answer. A null finish becomes a JSON null finish_reason, which marks the answer as still
  // going.
  Ordered event(Ordered delta, const char* finish) const {
    Ordered e;
    e["id"] = id_;
    e["object"] = "chat.completion.chunk";
    e["created"] = created_;
    e["model"] = model_;
    Ordered choice = {{"index", 0}, {"delta", std::move(delta)}};
    choice["finish_reason"] = finish ? Ordered(finish) : Ordered(nullptr);
    e["choices"] = Ordered::array({choice});
    return e;
  }

  // The dispatcher calls the sink after releasing its own lock, so calls may overlap. This lock
  // keeps the flags, the collected text and the order of the writes consistent.
  std::mutex mu_;
  std::shared_ptr<Reply> reply_;
  bool stream_;
  std::string model_;
  std::uint64_t created_;
  std::string id_;
  std::string text_;
  bool started_ = false;
  bool first_ = true;
  // Set by the first of done(), failed() and unavailable(). Later calls see it and return, so the
  // reply is ended once and no chunk follows the end.
  bool ended_ = false;
};

// Checks the key, the body and the account in turn, then hands the job to the dispatcher. A
// returned response is the answer; std::nullopt means the sink answers through reply, possibly
// after this function has returned.
RouteResult chat(Service& service, const HttpRequest& request,
                 const std::shared_ptr<Reply>& reply) {
  HttpResponse refusal;
  auto account = consumer_account(service, request, refusal);
  if (!account) return refusal;
  auto body = json_body(request, refusal);
  // The refusal from json_body() is replaced, so the consumer gets the same error form as
  // everywhere else in this API.
  if (!body) return openai_error(400, "the body must be a JSON object", "invalid_request_error");
  auto model = body->find("model");
  if (model == body->end() || !model->is_string() || model->get_ref<const std::string&>().empty() ||
      model->get_ref<const std::string&>().size() > kMaxModelIdBytes)
    return openai_error(400, "model must name a model", "invalid_request_error");
  auto messages = job_messages(body->value("messages", nlohmann::json()));
  if (!messages) return openai_error(400, messages.error(), "invalid_request_error");
  std::uint64_t max_tokens = kDefaultMaxTokens;
  // When both are given, the later one in this list wins: max_completion_tokens 500 with
  // max_tokens 200 asks for 200, subject to the cap. Null counts as absent. Zero, negative and
  // fractional numbers are refused, while a value over the cap is lowered to it without an error.
  for (const char* key : {"max_completion_tokens", "max_tokens"}) {
    auto it = body->find(key);
    if (it == body->end() || it->is_null()) continue;
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() == 0)
      return openai_error(400, std::string(key) + " must be a positive whole number",
                          "invalid_request_error");
    max_tokens = std::min(it->get<std::uint64_t>(), kMaxTokensCap);
  }
  auto stream = body->find("stream");
  if (stream != body->end() && !stream->is_boolean() && !stream->is_null())
    return openai_error(400, "stream must be true or false", "invalid_request_error");
  // Absent and null both mean one whole answer.
  bool streamed = stream != body->end() && stream->is_boolean() && stream->get<bool>();

  auto devices = service.storage.account_devices(*account);
  if (!devices) return storage_refusal(devices.error());
  // Judged anew on each request from the account's devices and the current time, so the same key
  // can pass now and be refused later.
  if (!account_eligible(*devices, service.clock()))
    return openai_error(403,
                        "this key's account does not contribute: share compute on one of its "
                        "devices to use network models",
                        "permission_error");

  auto model_id = model->get<std::string>();
  // The clock counts milliseconds and created is in seconds: 1700000000123 becomes 1700000000.
  auto sink = std::make_shared<ChatSink>(reply, streamed, model_id, service.clock() / 1000);
  auto started =
      service.dispatcher.start(ChatJob{*account, model_id, std::move(*messages), max_tokens}, sink);
  if (!started) return openai_error(503, started.error(), "unavailable");
  return std::nullopt;
}

// Listing needs a known key and counts against its limit, but eligibility is not checked, so an
// account that does not contribute can still see the models.
HttpResponse models(Service& service, const HttpRequest& request) {
  HttpResponse refusal;
  if (!consumer_account(service, request, refusal)) return refusal;
  Ordered data = Ordered::array();
  for (const auto& id : service.dispatcher.models())
    data.push_back(
        {{"id", id}, {"object", "model"}, {"created", 0}, {"owned_by", "tolva-network"}});
  return json_response(200, {{"object", "list"}, {"data", data}});
}

}  // namespace

// Any path other than /v1/models is handled as a chat request, so choosing which paths come here
// is left to the caller.
RouteResult consumer_route(Service& service, const HttpRequest& request,
                           const std::shared_ptr<Reply>& reply) {
  if (request.path == "/v1/models") {
    if (request.method != "GET") return error_response(405, "use GET");
    return models(service, request);
  }
  if (request.method != "POST") return error_response(405, "use POST");
  return chat(service, request, reply);
}

}  // namespace tolva::cp
