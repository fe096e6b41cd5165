#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "lib/base/result.hpp"
#include "lib/platform/http_client.hpp"

namespace tolva {

// What a partial model file was fetched against, kept beside it so that a later run (after a
// crash or a restart) can ask for the rest of that same file and check it.
struct ResumeRecord {
  std::string url;
  // The first answer's validator, sent as If-Range: its strong ETag, else its Last-Modified.
  std::string validator;
  // The SHA-256 the host stated for the file (lower-case hex), when it stated one.
  std::optional<std::string> sha256;
  // The whole file's size, when the host said it.
  std::optional<std::uint64_t> size;

  bool operator==(const ResumeRecord&) const = default;
};

// "models/Qwen3-8B-Q4_K_M.gguf" -> "models/Qwen3-8B-Q4_K_M.resume.json"
std::filesystem::path resume_record_path(const std::filesystem::path& model_path);

// The record, or nullopt when it is missing or not one.
std::optional<ResumeRecord> read_resume_record(const std::filesystem::path& path);
Status write_resume_record(const std::filesystem::path& path, const ResumeRecord& record);

// The validator If-Range may carry for this answer: a strong entity tag (a weak one cannot
// serve, RFC 9110 13.1.5), else the Last-Modified date; nullopt when it has neither.
std::optional<std::string> range_validator(const HttpHead& head);

// The file's SHA-256 as the host states it. The public model hub gives it for large files as
// the entity tag of its resolve answer, in X-Linked-Etag on the redirect to the file's store (or
// in ETag when it answers itself); a tag that is not 64 hex digits is no digest.
std::optional<std::string> stated_sha256(const HttpHead& head);

// A 206 answer's "Content-Range: bytes FIRST-LAST/TOTAL" (RFC 9110 14.4); nullopt for any other
// form, an unknown total included.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
};
std::optional<ContentRange> parse_content_range(const std::string& value);

// A 416 answer's "Content-Range: bytes */TOTAL".
std::optional<std::uint64_t> parse_unsatisfied_range(const std::string& value);

}  // namespace tolva
