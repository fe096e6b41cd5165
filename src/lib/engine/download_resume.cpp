#include "lib/engine/download_resume.hpp"

#include <cctype>
#include <charconv>
#include <string_view>

#include "lib/base/atomic_file.hpp"
#include "lib/base/json_record.hpp"

namespace tolva {

namespace {

std::optional<std::uint64_t> read_u64(std::string_view text) {
  std::uint64_t n = 0;
  if (text.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return n;
}

// `"abc"` -> abc; nullopt for a weak or unquoted tag.
std::optional<std::string> strong_tag_value(std::string_view tag) {
  if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"') return std::nullopt;
  return std::string(tag.substr(1, tag.size() - 2));
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Result<ResumeRecord> decode_record(const Json& v) {
  if (!v.is_object()) return fail("not an object");
  ResumeRecord r;
  TRY(first_failure({read_member(v, "url", decode_string, r.url),
                     read_member(v, "validator", decode_string, r.validator),
                     read_member_opt(v, "sha256", decode_string, r.sha256),
                     read_member_opt(v, "size", decode_u64, r.size)}));
  if (r.validator.empty()) return fail("no validator");
  return r;
}

}  // namespace

std::filesystem::path resume_record_path(const std::filesystem::path& model_path) {
  auto p = model_path;
  p.replace_extension("resume.json");
  return p;
}

std::optional<ResumeRecord> read_resume_record(const std::filesystem::path& path) {
  auto json = read_json_file(path);
  if (!json) return std::nullopt;
  auto record = decode_record(*json);
  if (!record) return std::nullopt;
  return std::move(record).value();
}

Status write_resume_record(const std::filesystem::path& path, const ResumeRecord& record) {
  OrderedJson j = OrderedJson::object();
  j["url"] = record.url;
  j["validator"] = record.validator;
  if (record.sha256) j["sha256"] = *record.sha256;
  if (record.size) j["size"] = *record.size;
  return write_file_atomic(path, record_text(j));
}

std::optional<std::string> range_validator(const HttpHead& head) {
  if (auto etag = head.header("etag"); etag && strong_tag_value(*etag)) return *etag;
  if (auto date = head.header("last-modified"); date && !date->empty()) return *date;
  return std::nullopt;
}

std::optional<std::string> stated_sha256(const HttpHead& head) {
  for (const auto& tag :
       {head.redirect_header("x-linked-etag"), head.header("x-linked-etag"), head.header("etag")}) {
    if (!tag) continue;
    if (auto value = strong_tag_value(*tag); value && is_sha256_hex(*value)) return lower(*value);
  }
  return std::nullopt;
}

std::optional<ContentRange> parse_content_range(const std::string& value) {
  std::string_view v = value;
  if (!v.starts_with("bytes ")) return std::nullopt;
  v.remove_prefix(6);
  const auto dash = v.find('-');
  const auto slash = v.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) {
    return std::nullopt;
  }
  auto first = read_u64(v.substr(0, dash));
  auto last = read_u64(v.substr(dash + 1, slash - dash - 1));
  auto total = read_u64(v.substr(slash + 1));
  if (!first || !last || !total || *first > *last || *last >= *total) return std::nullopt;
  return ContentRange{*first, *last, *total};
}

std::optional<std::uint64_t> parse_unsatisfied_range(const std::string& value) {
  std::string_view v = value;
  if (!v.starts_with("bytes */")) return std::nullopt;
  return read_u64(v.substr(8));
}

}  // namespace tolva
