#include "lib/engine/model_download.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <thread>
#include <variant>

#include "lib/engine/download_resume.hpp"
#include "lib/platform/http_client.hpp"
#include "lib/platform/process.hpp"

#include "engine_harness.hpp"
#include "lib/engine/model_bytes.hpp"

namespace tolva {
namespace {

using testing::EngineHarness;
using testing::read_all;

class ModelDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(h.models_dir()); }
  Status download() {
    return download_model(h.app, h.model_path(), h.state.engine_config.tiers[0]);
  }
  std::filesystem::path part() const { return partial_path(h.model_path()); }
  // A fresh models folder and event list for the next case of a table.
  void TempDirReset() {
    std::filesystem::remove_all(h.models_dir());
    std::filesystem::create_directories(h.models_dir());
    h.events.clear();
  }

  EngineHarness h;
  // Big enough to arrive in many chunks, so progress has steps to report.
  const std::string model = std::string(3 * 1000 * 1000 + 7, 'm');
};

TEST_F(ModelDownloadTest, StreamsToThePartialFileWithProgress) {
  h.publish_model(model);
  auto r = download();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(read_all(h.model_path()) == model);
  EXPECT_FALSE(std::filesystem::exists(part()));

  auto statuses = h.events.statuses();
  ASSERT_FALSE(statuses.empty());
  int last = 0;
  for (const auto& s : statuses) {
    EXPECT_EQ(s["state"], "downloading");
    EXPECT_EQ(s["modelId"], "tiny-q4");
    EXPECT_FALSE(s.contains("baseUrl"));
    std::string detail = s["detail"];
    int percent = std::stoi(detail);
    EXPECT_GE(percent, last + 2) << detail;
    EXPECT_TRUE(detail.starts_with(std::to_string(percent) + "% of 0.0 GB")) << detail;
    last = percent;
  }
  EXPECT_EQ(last, 100);
  EXPECT_LE(statuses.size(), 50u);
}

TEST_F(ModelDownloadTest, WithoutLengthNoProgressIsReported) {
  h.publish_model(model, "chunked");
  auto r = download();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(read_all(h.model_path()) == model);
  EXPECT_TRUE(h.events.statuses().empty());
}

TEST_F(ModelDownloadTest, NotFoundCreatesNothing) {
  h.publish_model(model, "files");
  h.state.engine_config.tiers[0].download_url = h.host.base_url() + "/files/other.gguf";
  auto r = download();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "model download failed: HTTP 404 Not Found");
  EXPECT_FALSE(std::filesystem::exists(part()));
  EXPECT_FALSE(std::filesystem::exists(h.model_path()));
}

TEST_F(ModelDownloadTest, AnInterruptedDownloadLeavesThePartForTheNextToTruncate) {
  h.publish_model(model, "cut");
  auto cut = download();
  ASSERT_FALSE(cut.ok());
  EXPECT_FALSE(std::filesystem::exists(h.model_path()));
  ASSERT_TRUE(std::filesystem::exists(part()));
  auto left = std::filesystem::file_size(part());
  EXPECT_GT(left, 0u);
  EXPECT_LT(left, model.size());
  EXPECT_EQ(model_bytes(h.state), left);

  // A longer leftover must not survive past the new, shorter body.
  std::ofstream(part(), std::ios::binary) << std::string(model.size() * 2, 'x');
  h.publish_model(model, "files");
  auto again = download();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(read_all(h.model_path()) == model);
  EXPECT_FALSE(std::filesystem::exists(part()));
}

TEST_F(ModelDownloadTest, ABodyThatMayHaveEndedEarlyIsNeverTakenForTheModel) {
  struct Case {
    const char* mode;
    const char* error;  // the start of it
  };
  h.state.engine_config.download_stall_limit = std::chrono::seconds(1);
  h.state.engine_config.download_max_requests = 1;
  for (const Case& c : {Case{"close", "model download failed: the server did not say how long"},
                        Case{"stall", "Operation too slow"}}) {
    SCOPED_TRACE(c.mode);
    h.publish_model(model, c.mode);
    auto r = download();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    EXPECT_FALSE(std::filesystem::exists(h.model_path()));
  }
}

TEST_F(ModelDownloadTest, UnreachableHostIsAnUnprefixedError) {
  h.state.engine_config.tiers[0].download_url =
      "http://127.0.0.1:" + std::to_string(testing::free_port()) + "/files/tiny.gguf";
  auto r = download();
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().starts_with("model download failed"));
  EXPECT_FALSE(std::filesystem::exists(part()));
}

// A model of distinct bytes, so that any byte written at the wrong place shows.
std::string distinct_model(std::size_t size, char seed) {
  std::string m(size, '\0');
  for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<char>((i * 131 + i / 7 + seed) & 0xff);
  return m;
}

std::uint64_t range_start(const std::string& range) {
  return range.empty() ? 0 : std::stoull(range.substr(6));
}

bool has_resuming_status(const std::vector<OrderedJson>& statuses) {
  for (const auto& s : statuses) {
    if (s.contains("detail") && std::string(s["detail"]).starts_with("resuming at ")) return true;
  }
  return false;
}

TEST_F(ModelDownloadTest, CutTwiceItCompletesInThreeRequestsWithAlmostNothingFetchedTwice) {
  struct Case {
    const char* mode;
    bool etag;  // else If-Range carries the Last-Modified date
  };
  const std::string file = distinct_model(4 * 1000 * 1000 + 3, 1);
  for (const Case& c : {Case{"files", true}, Case{"lastmod", false}, Case{"hub", true}}) {
    SCOPED_TRACE(c.mode);
    TempDirReset();
    h.publish_model(file, std::string(c.mode));
    h.state.engine_config.tiers[0].download_url += std::string("?cut=30,70&case=") + c.mode;
    const size_t before = h.host.request_log().size();
    auto r = download();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(read_all(h.model_path()) == file);
    EXPECT_FALSE(std::filesystem::exists(part()));
    EXPECT_FALSE(std::filesystem::exists(resume_record_path(h.model_path())));

    std::vector<testing::DownloadHost::Request> gets;
    auto log = h.host.request_log();
    for (size_t i = before; i < log.size(); ++i) {
      if (log[i].path.starts_with("/files/") || log[i].path.starts_with("/lastmod/")) {
        gets.push_back(log[i]);
      }
    }
    ASSERT_EQ(gets.size(), 3u);
    EXPECT_EQ(gets[0].range, "");
    const std::uint64_t cuts[] = {file.size() * 30 / 100, file.size() * 70 / 100};
    std::uint64_t twice = 0;
    for (int i = 1; i <= 2; ++i) {
      const std::uint64_t from = range_start(gets[i].range);
      EXPECT_EQ(gets[i].range, "bytes=" + std::to_string(from) + "-");
      EXPECT_EQ(gets[i].if_range.starts_with("\""), c.etag) << gets[i].if_range;
      EXPECT_EQ(gets[i].if_range.ends_with(" GMT"), !c.etag) << gets[i].if_range;
      ASSERT_LE(from, cuts[i - 1]);
      twice += cuts[i - 1] - from;
    }
    EXPECT_LE(twice, file.size() / 20);
    EXPECT_TRUE(has_resuming_status(h.events.statuses()));
  }
}

TEST_F(ModelDownloadTest, ALaterRunResumesOrStartsAgainCleanly) {
  const std::string first = distinct_model(3 * 1000 * 1000 + 11, 2);
  const std::string changed = distinct_model(first.size(), 3);
  int count = 0;
  struct Case {
    const char* what;
    const char* mode;
    // Between the runs: the host's file is replaced by another of the same size.
    bool replace_file;
    bool resumed;  // else fetched whole again
  };
  for (const Case& c : {Case{"same file, by its ETag", "files", false, true},
                        Case{"same file, by its date", "lastmod", false, true},
                        Case{"same file, with its digest", "hub", false, true},
                        Case{"the file changed", "files", true, false},
                        Case{"the file changed, by its date", "lastmod", true, false},
                        Case{"the host ignores ranges", "norange", false, false}}) {
    SCOPED_TRACE(c.what);
    TempDirReset();
    h.publish_model(first, c.mode);
    // One request per run, cut at 40%: the partial file and its record are all that is left,
    // as after a crash.
    h.state.engine_config.tiers[0].download_url += "?cut=40&case=" + std::to_string(++count);
    h.state.engine_config.download_max_requests = 1;
    ASSERT_FALSE(download().ok());
    ASSERT_TRUE(std::filesystem::exists(part()));
    const auto kept = std::filesystem::file_size(part());
    ASSERT_GT(kept, 0u);
    ASSERT_TRUE(read_resume_record(resume_record_path(h.model_path())));

    if (c.replace_file) {
      std::ofstream(h.files / "tiny.gguf", std::ios::binary) << changed;
      // A later modification time, whatever the clock's resolution.
      std::filesystem::last_write_time(
          h.files / "tiny.gguf",
          std::filesystem::last_write_time(h.files / "tiny.gguf") + std::chrono::hours(1));
    }
    const size_t before = h.host.request_log().size();
    h.state.engine_config.download_max_requests = 1000;
    auto r = download();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(read_all(h.model_path()) == (c.replace_file ? changed : first));
    auto log = h.host.request_log();
    ASSERT_GT(log.size(), before);
    // The later run always asks for the rest, tied to the first answer's validator.
    EXPECT_EQ(log.back().range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_FALSE(log.back().if_range.empty());
    EXPECT_EQ(has_resuming_status(h.events.statuses()), c.resumed);
    EXPECT_FALSE(std::filesystem::exists(resume_record_path(h.model_path())));
  }
}

TEST_F(ModelDownloadTest, AProcessKilledInMidDownloadIsResumedByTheNext) {
  const std::string file = distinct_model(3 * 1000 * 1000 + 9, 6);
  // The first request gets 40% and then nothing more; later ones are whole.
  h.publish_model(file, "hub");
  const ModelTier tier{"bench", h.state.engine_config.tiers[0].download_url + "?hold=40",
                       "bench.gguf", 0};
  const auto model = h.models_dir() / tier.file_name;
  // Another process downloads with the same code (the download benchmark's program) and is
  // killed part-way, as the app would be.
  SpawnSpec spec;
  spec.program = std::string(TOLVA_BINARY_DIR) + "/bench/download-measure";
  spec.args = {tier.download_url, h.models_dir().native()};
  auto spawned = spawn(spec);
  ASSERT_TRUE(std::holds_alternative<ChildProcess>(spawned));
  ChildProcess& child = std::get<ChildProcess>(spawned);
  // Killed once what was sent is on disk (the held answer sends nothing more).
  const auto sent = file.size() * 40 / 100;
  auto on_disk = [&] {
    std::error_code ec;
    auto size = std::filesystem::file_size(partial_path(model), ec);
    return ec ? 0 : size;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (on_disk() < sent && std::chrono::steady_clock::now() < give_up) {
    ASSERT_FALSE(child.try_wait()) << "the download ended on its own";
    std::this_thread::yield();
  }
  ASSERT_TRUE(child.signal(SIGKILL).ok());
  ASSERT_TRUE(child.wait());
  ASSERT_EQ(on_disk(), sent);

  auto r = download_model(h.app, model, tier);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(read_all(model) == file);
  auto log = h.host.request_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().path, "/files/tiny.gguf");
  EXPECT_EQ(log.back().range, "bytes=" + std::to_string(sent) + "-");
  EXPECT_TRUE(has_resuming_status(h.events.statuses()));
}

TEST_F(ModelDownloadTest, APartialFileAtOrPastTheEndIsAnswered416) {
  const std::string file = distinct_model(2 * 1000 * 1000 + 5, 4);
  auto head = http_get(h.host.base_url() + "/files/tiny.gguf");
  struct Case {
    const char* what;
    std::string on_disk;
    bool fetched_again;
  };
  for (const Case& c : {Case{"all of it arrived before the crash", file, false},
                        Case{"more than the file", file + "extra", true}}) {
    SCOPED_TRACE(c.what);
    TempDirReset();
    h.publish_model(file, "files");
    auto answer = http_get(h.state.engine_config.tiers[0].download_url);
    ASSERT_TRUE(answer.ok());
    // A record that, unlike ours, never learnt the size.
    ASSERT_TRUE(
        write_resume_record(resume_record_path(h.model_path()),
                            ResumeRecord{h.state.engine_config.tiers[0].download_url,
                                         *answer->head.header("etag"), std::nullopt, std::nullopt})
            .ok());
    std::ofstream(part(), std::ios::binary) << c.on_disk;
    const size_t before = h.host.request_log().size();
    auto r = download();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(read_all(h.model_path()) == file);
    EXPECT_EQ(h.host.request_log().size() - before, c.fetched_again ? 2u : 1u);
  }
}

TEST_F(ModelDownloadTest, TheFileMustMatchTheDigestTheHostStates) {
  const std::string file = distinct_model(1000 * 1000 + 1, 5);
  struct Case {
    const char* what;
    std::string url_tail;  // after the host
    bool kept;
  };
  for (const Case& c :
       {Case{"stated and matching", "/hub/tiny.gguf", true},
        Case{"stated and different", "/hub/tiny.gguf?sha256=" + std::string(64, 'a'), false},
        Case{"cut, resumed, and different", "/hub/tiny.gguf?cut=50&sha256=" + std::string(64, 'b'),
             false},
        Case{"none stated: its size", "/files/tiny.gguf", true}}) {
    SCOPED_TRACE(c.what);
    TempDirReset();
    h.publish_model(file);
    h.state.engine_config.tiers[0].download_url = h.host.base_url() + c.url_tail;
    auto r = download();
    if (c.kept) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_TRUE(read_all(h.model_path()) == file);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(),
                "model download failed: the file does not match the SHA-256 digest its host "
                "states for it");
      EXPECT_FALSE(std::filesystem::exists(h.model_path()));
    }
    EXPECT_FALSE(std::filesystem::exists(part()));
    EXPECT_FALSE(std::filesystem::exists(resume_record_path(h.model_path())));
  }
}

}  // namespace
}  // namespace tolva
