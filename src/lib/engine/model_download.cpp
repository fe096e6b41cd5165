#include "lib/engine/model_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>

#include "lib/base/app.hpp"
#include "lib/base/atomic_file.hpp"
#include "lib/engine/background_sha256.hpp"
#include "lib/engine/download_resume.hpp"
#include "lib/engine/engine_state.hpp"
#include "lib/engine/engine_status.hpp"
#include "lib/platform/file_writeback.hpp"
#include "lib/platform/http_client.hpp"
#include "lib/platform/process.hpp"

namespace tolva {

namespace {

constexpr const char* kDigestMismatch =
    "model download failed: the file does not match the SHA-256 digest its host states for it";

// Fewer, larger chunks: measured about a tenth faster than libcurl's 16 KiB on loopback.
constexpr std::size_t kReceiveBuffer = 256 * 1024;

Error os_error() {
  return fail(os_error_text(errno));
}

// How one request ended, when it did not simply deliver its body.
enum class Ending {
  // Delivered (or failed) as its status says.
  Normal,
  // The answer does not continue the bytes on disk: they go, and the next request asks for all.
  StartOver,
  // The host says the range starts at the end: the partial file already holds all of it.
  AlreadyWhole,
};

struct AttemptResult {
  Status status;
  Ending ending = Ending::Normal;
  // A failure of the connection, worth another request; not an answer or a local failure.
  bool retryable = false;
};

// One model download, over as many requests as it takes.
class ModelDownload {
 public:
  ModelDownload(App& app, const std::filesystem::path& model_path, const ModelTier& tier)
      : app_(app),
        config_(app.engine.engine_config),
        tier_(tier),
        model_path_(model_path),
        part_(partial_path(model_path)),
        record_path_(resume_record_path(model_path)) {}

  Status run() {
    TRY(take_up_partial_file());
    unsigned fruitless = 0;
    std::uint64_t furthest = offset_;
    for (unsigned requests = 1;; ++requests) {
      AttemptResult attempt = request_once();
      if (attempt.status || attempt.ending == Ending::AlreadyWhole) break;
      if (attempt.ending == Ending::StartOver) {
        TRY(start_over());
        continue;
      }
      if (!attempt.retryable || requests >= config_.download_max_requests) return attempt.status;
      if (offset_ > furthest) {
        furthest = offset_;
        fruitless = 0;
      } else if (++fruitless >= config_.download_attempts) {
        return attempt.status;
      }
      std::this_thread::sleep_for(config_.download_retry_pause);
    }
    return finish();
  }

 private:
  // A partial file from an earlier run is continued when its resume record names this same
  // address; its bytes so far are hashed again, since the digest covers the whole file.
  Status take_up_partial_file() {
    auto record = read_resume_record(record_path_);
    std::error_code ec;
    if (!record || record->url != tier_.download_url || !std::filesystem::exists(part_, ec)) {
      // Nothing to resume: whatever is there is truncated by the first answer.
      (void)remove_file_if_exists(record_path_);
      return {};
    }
    TRY(open_part(false));
    struct stat st {};
    if (::fstat(file_.get(), &st) != 0) return os_error();
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (record->size && size > *record->size) return start_over();
    std::string block(std::size_t{1} << 20, '\0');
    // Without a digest to match, only the size is checked: nothing to hash.
    for (std::uint64_t at = 0; record->sha256 && at < size;) {
      const ssize_t n = ::pread(file_.get(), block.data(), block.size(), static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return start_over();
      hash_.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
      at += static_cast<std::uint64_t>(n);
    }
    if (::lseek(file_.get(), static_cast<off_t>(size), SEEK_SET) < 0) return os_error();
    offset_ = size;
    writeback_->restart_at(size);
    record_ = std::move(record);
    expected_sha256_ = record_->sha256;
    total_ = record_->size;
    return {};
  }

  Status open_part(bool truncate) {
    if (!file_.valid()) {
      int flags = O_RDWR | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
      int fd = ::open(part_.c_str(), flags, 0666);
      if (fd < 0) return os_error();
      file_ = Fd(fd);
      writeback_.emplace(fd);
    } else if (truncate) {
      if (::ftruncate(file_.get(), 0) != 0 || ::lseek(file_.get(), 0, SEEK_SET) < 0) {
        return os_error();
      }
      writeback_->restart_at(0);
    }
    if (truncate) {
      offset_ = 0;
      hash_.restart();
    }
    return {};
  }

  // The bytes on disk are of no use: the next request fetches the whole file.
  Status start_over() {
    record_.reset();
    expected_sha256_.reset();
    total_.reset();
    (void)remove_file_if_exists(record_path_);
    if (file_.valid()) return open_part(true);
    offset_ = 0;
    hash_.restart();
    return {};
  }

  void publish(const std::string& detail) {
    set_engine_status(app_, EngineStatus{"downloading", tier_.model_id, detail, std::nullopt});
  }

  // An answer that continues the partial file: 206 for exactly the range asked for, of the same
  // file (size, and digest where the host states one).
  Status continue_with(const HttpHead& h, Ending& ending) {
    auto range = parse_content_range(h.header("content-range").value_or(""));
    auto sha = stated_sha256(h);
    const bool same_file = (!record_->size || (range && range->total == *record_->size)) &&
                           (!sha || !expected_sha256_ || *sha == *expected_sha256_);
    if (!range || range->first != offset_ || !same_file) {
      ending = Ending::StartOver;
      return fail("the answer does not continue the partial file");
    }
    // A digest first stated now cannot be checked: the bytes before were not hashed.
    total_ = range->total;
    progress_.emplace(*total_, offset_, config_.download_clock());
    publish(progress_->resuming());
    return {};
  }

  // An answer with the whole file: written from the first byte, and recorded so that a later
  // request can ask for the rest of this same file.
  Status begin_with(const HttpHead& h, bool& local_failure) {
    local_failure = true;
    TRY(open_part(true));
    total_ = h.content_length;
    expected_sha256_ = stated_sha256(h);
    record_.reset();
    if (auto validator = range_validator(h)) {
      record_ = ResumeRecord{tier_.download_url, *validator, expected_sha256_, total_};
      TRY(write_resume_record(record_path_, *record_));
    } else {
      TRY(remove_file_if_exists(record_path_));
    }
    local_failure = false;
    progress_.emplace(total_.value_or(0), 0, config_.download_clock());
    return {};
  }

  AttemptResult request_once() {
    HttpRequest request{"GET", tier_.download_url, {}, std::nullopt, std::chrono::milliseconds{0}};
    request.stall_limit = config_.download_stall_limit;
    request.receive_buffer = kReceiveBuffer;
    const bool ranged = offset_ > 0 && record_.has_value();
    if (ranged) {
      request.headers = {{"Range", "bytes=" + std::to_string(offset_) + "-"},
                         {"If-Range", record_->validator}};
    }
    AttemptResult result;
    bool local_failure = false;
    bool chunked = false;
    auto head = http_stream(
        request,
        [&](const HttpHead& h) -> Status {
          if (ranged && h.status == 416) {
            auto total = parse_unsatisfied_range(h.header("content-range").value_or(""));
            const bool whole = total && *total == offset_ && (!total_ || *total_ == *total);
            result.ending = whole ? Ending::AlreadyWhole : Ending::StartOver;
            return fail("the range asked for is past the end of the file");
          }
          // Nothing is created for an answer that carries no model.
          if (h.status < 200 || h.status > 299) {
            local_failure = true;
            return fail("model download failed: HTTP " + h.status_text());
          }
          chunked = h.chunked;
          if (ranged && h.status == 206) return continue_with(h, result.ending);
          if (h.status == 206) {
            local_failure = true;
            return fail("model download failed: the host sent part of the file unasked");
          }
          return begin_with(h, local_failure);
        },
        [&](std::string_view chunk) -> Status {
          if (auto written = write_all(file_.get(), chunk); !written) {
            local_failure = true;
            return written;
          }
          if (expected_sha256_) hash_.update(chunk);
          offset_ += chunk.size();
          writeback_->written_up_to(offset_);
          if (auto detail = progress_->on_received(offset_, config_.download_clock())) {
            publish(*detail);
          }
          return {};
        });
    if (!head) {
      result.retryable = !local_failure && result.ending == Ending::Normal;
      result.status = std::move(head).take_error();
      return result;
    }
    // A body that only ends when the connection closes may have been cut anywhere: only an
    // announced length, or chunked coding's own ending, shows that all of it arrived.
    if (!total_ && !chunked) {
      result.status = fail("model download failed: the server did not say how long the model is");
    } else if (total_ && offset_ != *total_) {
      result.retryable = true;
      result.status = fail("model download failed: the model arrived incomplete");
    }
    return result;
  }

  // A file that fails its check is not kept; one that passes is synced and moved into place.
  Status finish() {
    if (expected_sha256_ && hash_.hex_digest() != *expected_sha256_) {
      file_.reset();
      (void)remove_file_if_exists(part_);
      (void)remove_file_if_exists(record_path_);
      return fail(kDigestMismatch);
    }
    if (::fsync(file_.get()) != 0) return os_error();
    if (::close(file_.release()) != 0) return os_error();
    std::error_code ec;
    std::filesystem::rename(part_, model_path_, ec);
    if (ec) return fail(ec.message());
    (void)remove_file_if_exists(record_path_);
    return {};
  }

  App& app_;
  const EngineConfig& config_;
  const ModelTier& tier_;
  const std::filesystem::path model_path_, part_, record_path_;

  Fd file_;
  std::optional<FileWriteBack> writeback_;
  // Bytes in the partial file, all of them hashed.
  std::uint64_t offset_ = 0;
  BackgroundSha256 hash_;
  // What those bytes were fetched against; absent when they cannot be continued.
  std::optional<ResumeRecord> record_;
  std::optional<std::string> expected_sha256_;
  std::optional<std::uint64_t> total_;
  std::optional<DownloadProgress> progress_;
};

}  // namespace

std::filesystem::path partial_path(const std::filesystem::path& model_path) {
  auto p = model_path;
  p.replace_extension("part");
  return p;
}

Status download_model(App& app, const std::filesystem::path& model_path, const ModelTier& tier) {
  return ModelDownload(app, model_path, tier).run();
}

}  // namespace tolva
