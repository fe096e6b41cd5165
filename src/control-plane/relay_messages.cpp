/*
 * Turns the replicas' messages into JSON text and back. Each encode() has a decode partner that
 * limits the text's size and nesting through object_of(), then pulls the members out with small
 * checked readers and gives nothing once a needed one is absent, of the wrong type or over its
 * limit. A caller thus gets a whole message or none. Token and free-slot counts are treated more
 * mildly: too large a value is cut to its cap. Extra members of the outer object are ignored.
 */
#include "control-plane/relay_messages.hpp"

#include <algorithm>

#include "control-plane/limits.hpp"
#include "lib/base/json_depth.hpp"

namespace tolva::cp {

namespace {

using Json = nlohmann::json;

// An offer carries a consumer's whole conversation; everything else is small.
constexpr std::size_t kMaxOfferBytes = 2 * kMaxChatBodyBytes;
constexpr std::size_t kMaxPieceBytes = 2 * kMaxNodeMessageBytes;
constexpr std::size_t kMaxSummaryBytes = 256 * 1024;
constexpr std::size_t kMaxSummaryModels = 1024;
constexpr std::size_t kMaxNewsBytes = 16 * 1024;

// By default dump() throws on invalid UTF-8, which a delta or a name may hold; `replace` writes
// U+FFFD in its place and the message still goes out.
std::string dump(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Size and nesting are tested on the raw text, so the parser never gets an oversized or too deeply
// nested one. With exceptions off, a syntax error yields a discarded value, which fails
// is_object() just as an array or a bare number does.
std::optional<Json> object_of(std::string_view text, std::size_t max_bytes, int depth) {
  if (text.size() > max_bytes || !json_depth_within(text, depth)) return std::nullopt;
  auto j = Json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// Leaves `out` alone on failure. The limit counts bytes, not characters, and is tested through a
// reference, so an oversized string is not copied. An empty string passes; callers that need text
// test for it themselves.
bool text_member(const Json& j, const char* key, std::string& out, std::size_t max_bytes) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return false;
  const auto& s = it->get_ref<const std::string&>();
  if (s.size() > max_bytes) return false;
  out = s;
  return true;
}

// The parser marks only non-negative integers that fit 64 bits as unsigned: 7 passes, while -7,
// 7.0 and "7" are refused rather than converted.
bool count_member(const Json& j, const char* key, std::uint64_t& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_unsigned()) return false;
  out = it->get<std::uint64_t>();
  return true;
}

bool id_text(const Json& j, const char* key, std::string& out) {
  return text_member(j, key, out, kMaxIdBytes) && !out.empty();
}

// The sender's id becomes part of the subject its answers go to, so it must meet the same rule as
// this replica's own id.
bool replica_member(const Json& j, const char* key, std::string& out) {
  return text_member(j, key, out, 64) && valid_replica_id(out);
}

// One bad entry voids the whole list instead of being left out of it. An empty list is valid.
std::optional<std::vector<std::string>> model_list(const Json& j) {
  if (!j.is_array() || j.size() > kMaxModels) return std::nullopt;
  std::vector<std::string> models;
  for (const auto& m : j) {
    if (!m.is_string() || m.get_ref<const std::string&>().size() > kMaxModelIdBytes)
      return std::nullopt;
    models.push_back(m.get<std::string>());
  }
  return models;
}

const char* kind_name(JobPiece::Kind kind) {
  switch (kind) {
    case JobPiece::Kind::chunk:
      return "chunk";
    case JobPiece::Kind::done:
      return "done";
    case JobPiece::Kind::error:
      return "error";
    case JobPiece::Kind::refused:
      return "refused";
  }
  // Reached only if `kind` holds a value outside the enum. The switch has no default, so compilers
  // can warn when a new kind lacks a name.
  return "error";
}

}  // namespace

// In NATS a '.' parts the tokens of a subject and '*' and '>' are wildcards, so an id holding one
// of them could stand for more than one replica's subject.
bool valid_replica_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

std::string encode(const JobOffer& offer) {
  Json j = {{"id", offer.id},
            {"from", offer.from},
            {"consumer", offer.job.consumer_account},
            {"model", offer.job.model_id},
            {"messages", offer.job.messages},
            {"maxTokens", offer.job.max_tokens}};
  return dump(j);
}

std::optional<JobOffer> decode_offer(std::string_view text) {
  auto j = object_of(text, kMaxOfferBytes, 8);
  if (!j) return std::nullopt;
  JobOffer offer;
  if (!id_text(*j, "id", offer.id) || !replica_member(*j, "from", offer.from) ||
      !text_member(*j, "consumer", offer.job.consumer_account, kMaxIdBytes) ||
      !text_member(*j, "model", offer.job.model_id, kMaxModelIdBytes) ||
      offer.job.model_id.empty() || !count_member(*j, "maxTokens", offer.job.max_tokens))
    return std::nullopt;
  // Lowered, not refused: an offer that asks for more than the cap still decodes, with the cap as
  // its limit.
  offer.job.max_tokens = std::min(offer.job.max_tokens, kMaxTokensCap);
  // The messages stay JSON instead of being copied into typed fields, so their shape has to be
  // proved here, entry by entry.
  auto messages = j->find("messages");
  if (messages == j->end() || !messages->is_array() || messages->empty() ||
      messages->size() > kMaxChatMessages)
    return std::nullopt;
  for (const auto& m : *messages) {
    // The node gets exactly {role, content} texts, as from a consumer on this replica.
    if (!m.is_object() || m.size() != 2 || !m.contains("role") || !m["role"].is_string() ||
        !m.contains("content") || !m["content"].is_string())
      return std::nullopt;
  }
  // Moved out only once each entry has passed; `j` is not read after this.
  offer.job.messages = std::move(*messages);
  return offer;
}

// Writes just the members that belong to the kind, and decode_piece() asks for the same ones:
// "delta" for a chunk, "usage" for done, "message" for the other two.
std::string encode(const JobPiece& piece) {
  Json j = {
      {"id", piece.id}, {"from", piece.from}, {"seq", piece.seq}, {"type", kind_name(piece.kind)}};
  if (piece.kind == JobPiece::Kind::chunk) j["delta"] = piece.text;
  if (piece.kind == JobPiece::Kind::error || piece.kind == JobPiece::Kind::refused)
    j["message"] = piece.text;
  if (piece.kind == JobPiece::Kind::done)
    j["usage"] = {{"inputTokens", piece.usage.input_tokens},
                  {"outputTokens", piece.usage.output_tokens}};
  return dump(j);
}

std::optional<JobPiece> decode_piece(std::string_view text) {
  auto j = object_of(text, kMaxPieceBytes, 4);
  if (!j) return std::nullopt;
  JobPiece piece;
  std::string type;
  if (!id_text(*j, "id", piece.id) || !replica_member(*j, "from", piece.from) ||
      !count_member(*j, "seq", piece.seq) || !text_member(*j, "type", type, 16))
    return std::nullopt;
  if (type == "chunk") {
    piece.kind = JobPiece::Kind::chunk;
    if (!text_member(*j, "delta", piece.text, kMaxNodeMessageBytes) || piece.text.empty())
      return std::nullopt;
  } else if (type == "done") {
    piece.kind = JobPiece::Kind::done;
    auto usage = j->find("usage");
    if (usage == j->end() || !usage->is_object() ||
        !count_member(*usage, "inputTokens", piece.usage.input_tokens) ||
        !count_member(*usage, "outputTokens", piece.usage.output_tokens))
      return std::nullopt;
    // Refusing the piece over an absurd count would cost the consumer the end of the answer, so
    // the count is lowered instead.
    piece.usage.input_tokens = std::min(piece.usage.input_tokens, kMaxReportedTokens);
    piece.usage.output_tokens = std::min(piece.usage.output_tokens, kMaxReportedTokens);
  } else if (type == "error" || type == "refused") {
    // Both carry their text in "message" but lead to different ends in the relay: an error fails
    // the job, a refusal lets it try the next replica.
    piece.kind = type == "error" ? JobPiece::Kind::error : JobPiece::Kind::refused;
    if (!text_member(*j, "message", piece.text, kMaxShortTextBytes)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return piece;
}

// Models with 0 free slots are written too, so that the reader can tell a model that is busy there
// from one that is not served.
std::string encode(const ReplicaSummary& summary) {
  Json models = Json::object();
  for (const auto& [model, free] : summary.free_slots) models[model] = free;
  return dump({{"replica", summary.replica},
               {"nodes", summary.nodes},
               {"models", models},
               {"leaving", summary.leaving}});
}

std::optional<ReplicaSummary> decode_summary(std::string_view text) {
  auto j = object_of(text, kMaxSummaryBytes, 4);
  if (!j) return std::nullopt;
  ReplicaSummary summary;
  // count_member() fills a std::uint64_t, which need not be the same type as std::size_t, so the
  // number is read here and converted afterwards.
  std::uint64_t nodes = 0;
  if (!replica_member(*j, "replica", summary.replica) || !count_member(*j, "nodes", nodes))
    return std::nullopt;
  summary.nodes = static_cast<std::size_t>(nodes);
  auto leaving = j->find("leaving");
  if (leaving == j->end() || !leaving->is_boolean()) return std::nullopt;
  summary.leaving = leaving->get<bool>();
  auto models = j->find("models");
  if (models == j->end() || !models->is_object() || models->size() > kMaxSummaryModels)
    return std::nullopt;
  for (const auto& [model, free] : models->items()) {
    if (model.empty() || model.size() > kMaxModelIdBytes || !free.is_number_unsigned())
      return std::nullopt;
    // A claim of 5,000,000 free slots is stored as 1,000,000. The bound also keeps the cast from
    // losing bits where std::size_t has 32.
    summary.free_slots[model] =
        static_cast<std::size_t>(std::min<std::uint64_t>(free.get<std::uint64_t>(), 1'000'000));
  }
  return summary;
}

std::string encode(const NodeNews& news) {
  Json j = {{"type", news.kind == NodeNews::Kind::attached ? "attached" : "offer"},
            {"replica", news.replica},
            {"deviceId", news.device_id},
            {"at", news.at_ms}};
  // Only an offer has models and a sharing flag to tell; an attachment is complete without them.
  if (news.kind == NodeNews::Kind::offer) {
    j["models"] = news.offer.models;
    j["shares"] = news.offer.shares;
  }
  return dump(j);
}

std::optional<NodeNews> decode_news(std::string_view text) {
  auto j = object_of(text, kMaxNewsBytes, 4);
  if (!j) return std::nullopt;
  NodeNews news;
  std::string type;
  if (!text_member(*j, "type", type, 16) || !replica_member(*j, "replica", news.replica) ||
      !id_text(*j, "deviceId", news.device_id) || !count_member(*j, "at", news.at_ms))
    return std::nullopt;
  // Returns before "models" and "shares" are looked up, since encode() leaves them out of this
  // kind.
  if (type == "attached") {
    news.kind = NodeNews::Kind::attached;
    return news;
  }
  if (type != "offer") return std::nullopt;
  news.kind = NodeNews::Kind::offer;
  auto models = j->find("models");
  auto shares = j->find("shares");
  if (models == j->end() || shares == j->end() || !shares->is_boolean()) return std::nullopt;
  auto list = model_list(*models);
  if (!list) return std::nullopt;
  news.offer.models = std::move(*list);
  news.offer.shares = shares->get<bool>();
  return news;
}

}  // namespace tolva::cp
