#include "lib/engine/engine_start.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <future>
#include <sstream>
#include <variant>

#include "engine_harness.hpp"
#include "lib/app/exit_handler.hpp"
#include "lib/engine/model_download.hpp"
#include "lib/platform/http_client.hpp"
#include "lib/platform/process.hpp"

namespace tolva {
namespace {

using testing::EngineHarness;
using testing::read_all;

// The JSON objects of an event stream's "data: " lines, and whether it ended with [DONE].
struct EventStream {
  std::vector<Json> chunks;
  bool done = false;
};

EventStream parse_events(const std::string& body) {
  EventStream out;
  std::istringstream in(body);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("data: ")) continue;
    std::string data = line.substr(6);
    if (data == "[DONE]") {
      out.done = true;
    } else {
      out.chunks.push_back(Json::parse(data));
    }
  }
  return out;
}

std::optional<pid_t> engine_pid(AppState& state) {
  std::lock_guard lock(state.engine_child_mutex);
  if (!state.engine_child) return std::nullopt;
  return state.engine_child->pid();
}

// The arguments the running process was started with, after the program itself (for the
// stand-in, after the interpreter and the script).
std::vector<std::string> launch_arguments(pid_t pid) {
  std::string raw = read_all("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  std::string current;
  for (char c : raw) {
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  auto script = std::find_if(args.begin(), args.end(),
                             [](const std::string& a) { return a.ends_with("/llama-server"); });
  if (script == args.end()) return {};
  return {script + 1, args.end()};
}

// Keeps only the first of a run of progress reports, so the order of kinds can be compared.
std::vector<std::string> status_kinds(const std::vector<OrderedJson>& statuses) {
  std::vector<std::string> kinds;
  for (const auto& s : statuses) {
    std::string kind = s["state"];
    if (s.contains("detail")) {
      std::string detail = s["detail"];
      kind += detail.find("% of ") != std::string::npos ? " progress" : " " + detail;
    }
    if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
  }
  return kinds;
}

// A chat request to the ready engine `status` describes, with its key.
Result<HttpResponse> chat_request(const OrderedJson& status, const std::string& body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::string(status["baseUrl"]) + "/v1/chat/completions";
  request.headers = {{"Content-Type", "application/json"},
                     {"Authorization", "Bearer " + std::string(status["apiKey"])}};
  request.body = body;
  return http_request(request);
}

class EngineStartTest : public ::testing::Test {
 protected:
  // The stand-in server chosen through the environment, as a user would, loading for `ms`.
  void use_stand_in_server(int loading_ms) {
    chosen_.emplace(h.state.engine_config.server_env_var,
                    (testing::stand_in_server_dir() / "llama-server").native());
    std::filesystem::create_directories(h.models_dir());
    std::ofstream(h.model_path()) << "gguf";
    set_loading(loading_ms);
  }
  void set_loading(int ms, const std::string& replies = "[]") {
    std::ofstream(h.model_path().native() + ".replies.json")
        << R"({"loadingMs":)" << ms << R"(,"replies":)" << replies << "}";
  }

  EngineHarness h;
  std::optional<testing::ScopedEnv> chosen_;
};

TEST_F(EngineStartTest, FreshMachineInstallsDownloadsAndServes) {
  h.publish_engine_archive();
  h.publish_model(std::string(2 * 1000 * 1000, 'g'));
  const std::string base_url = "http://127.0.0.1:" + std::to_string(h.state.engine_config.port);

  auto ready = h.call("start_engine");
  ASSERT_TRUE(ready.ok()) << ready.error();
  ASSERT_TRUE(ready->contains("apiKey")) << ready->dump();
  const std::string key = (*ready)["apiKey"];
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(ready->dump(), R"({"state":"ready","modelId":"tiny-q4","baseUrl":")" + base_url +
                               R"(","apiKey":")" + key + R"("})");
  EXPECT_EQ(status_kinds(h.events.statuses()),
            (std::vector<std::string>{"downloading inference engine b10361",
                                      "downloading starting download", "downloading progress",
                                      "starting", "ready"}));
  EXPECT_EQ(h.events.statuses().back(), *ready);
  EXPECT_EQ(h.call("engine_status")->dump(), ready->dump());
  EXPECT_TRUE(std::filesystem::exists(h.model_path()));

  auto pid = engine_pid(h.state);
  ASSERT_TRUE(pid);
  EXPECT_EQ(launch_arguments(*pid),
            (std::vector<std::string>{"-m", h.model_path().native(), "--host", "127.0.0.1",
                                      "--port", std::to_string(h.state.engine_config.port), "-ngl",
                                      "39", "-c", "8192", "--jinja", "--no-webui"}));

  // The key reaches the server through its environment only, never its command line.
  EXPECT_NE(read_all("/proc/" + std::to_string(*pid) + "/environ").find("LLAMA_API_KEY=" + key),
            std::string::npos);
  EXPECT_EQ(read_all("/proc/" + std::to_string(*pid) + "/cmdline").find(key), std::string::npos);

  // Without the key only /health answers.
  auto health = http_get(base_url + "/health");
  ASSERT_TRUE(health.ok()) << health.error();
  EXPECT_EQ(health->status(), 200);
  const std::string hi = R"({"stream":true,"messages":[{"role":"user","content":"hi"}]})";
  for (const std::string& wrong : {std::string(), "Bearer " + key + "x", key}) {
    HttpRequest refused;
    refused.method = "POST";
    refused.url = base_url + "/v1/chat/completions";
    refused.body = hi;
    refused.headers = {{"Content-Type", "application/json"}};
    if (!wrong.empty()) refused.headers.push_back({"Authorization", wrong});
    auto r = http_request(refused);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status(), 401) << wrong;
    EXPECT_NE(r->body.find("Invalid API Key"), std::string::npos) << r->body;
  }

  // The running server streams the way the real one does.
  auto chat = chat_request(*ready, hi);
  ASSERT_TRUE(chat.ok()) << chat.error();
  ASSERT_EQ(chat->status(), 200);
  auto got = parse_events(chat->body);
  auto fixture = parse_events(read_all(std::filesystem::path(TOLVA_SOURCE_DIR) /
                                       "../shared/fixtures/llama-server-stream-text.txt"));
  ASSERT_GE(got.chunks.size(), 3u);
  ASSERT_FALSE(fixture.chunks.empty());
  EXPECT_TRUE(got.done);
  EXPECT_EQ(got.chunks.front()["choices"][0]["delta"],
            fixture.chunks.front()["choices"][0]["delta"]);
  EXPECT_EQ(got.chunks.back()["choices"][0]["finish_reason"], "stop");
  for (size_t i = 0; i < got.chunks.size(); ++i) {
    const auto& like = i + 1 == got.chunks.size() ? fixture.chunks.back() : fixture.chunks[1];
    std::vector<std::string> keys, expected;
    for (const auto& [k, v] : got.chunks[i].items()) keys.push_back(k);
    for (const auto& [k, v] : like.items()) expected.push_back(k);
    EXPECT_EQ(keys, expected) << i;
  }

  // A start while ready changes nothing.
  auto again = h.call("start_engine");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->dump(), ready->dump());
  EXPECT_EQ(status_kinds(h.events.statuses()).back(), "ready");
  EXPECT_EQ(engine_pid(h.state), pid);

  // At exit the server is killed and nothing is left of it.
  kill_engine_at_exit(h.state);
  EXPECT_FALSE(engine_pid(h.state));
  int status = 0;
  ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(EngineStartTest, TheServerStreamsScriptedToolCallsLikeTheRealOne) {
  use_stand_in_server(0);
  set_loading(0, R"([{"when":"fail","status":500,"body":"boom"},
                    {"toolCalls":[{"name":"get_weather","arguments":{"city":"Oslo"}}]}])");
  auto ready = h.call("start_engine");
  ASSERT_TRUE(ready.ok()) << ready.error();
  auto call = chat_request(*ready, R"({"stream":true,"messages":[{"role":"user","content":"w?"}],
      "tools":[{"type":"function","function":{"name":"get_weather","parameters":{}}}]})");
  ASSERT_TRUE(call.ok()) << call.error();
  auto got = parse_events(call->body);
  auto fixture = parse_events(read_all(std::filesystem::path(TOLVA_SOURCE_DIR) /
                                       "../shared/fixtures/llama-server-stream-tool-call.txt"));
  ASSERT_GE(got.chunks.size(), 4u);
  ASSERT_GE(fixture.chunks.size(), 3u);
  EXPECT_TRUE(got.done);
  const Json& first = got.chunks[1]["choices"][0]["delta"]["tool_calls"][0];
  const Json& like = fixture.chunks[1]["choices"][0]["delta"]["tool_calls"][0];
  EXPECT_EQ(first["index"], 0);
  EXPECT_EQ(std::string(first["id"]).size(), std::string(like["id"]).size());
  EXPECT_EQ(first["type"], "function");
  EXPECT_EQ(first["function"]["name"], "get_weather");
  std::string arguments;
  for (size_t i = 1; i + 1 < got.chunks.size(); ++i) {
    const Json& piece = got.chunks[i]["choices"][0]["delta"]["tool_calls"][0];
    if (i > 1) {
      // Later pieces carry only the index and the next bit of the arguments.
      EXPECT_EQ(piece.size(), fixture.chunks[2]["choices"][0]["delta"]["tool_calls"][0].size());
    }
    arguments += std::string(piece["function"]["arguments"]);
  }
  EXPECT_EQ(Json::parse(arguments), Json::parse(R"({"city":"Oslo"})"));
  EXPECT_EQ(got.chunks.back()["choices"][0]["finish_reason"], "tool_calls");

  auto failing =
      chat_request(*ready, R"({"stream":true,"messages":[{"role":"user","content":"fail"}]})");
  ASSERT_TRUE(failing.ok()) << failing.error();
  EXPECT_EQ(failing->status(), 500);
  EXPECT_EQ(failing->body, "boom");
}

TEST_F(EngineStartTest, TwoStartsAtOnceLaunchOneServer) {
  use_stand_in_server(400);
  std::promise<Result<OrderedJson>> first;
  auto first_answer = first.get_future();
  h.commands.dispatch(h.app, "start_engine", Json::object(),
                      [&first](Result<OrderedJson> r) { first.set_value(std::move(r)); });
  ASSERT_TRUE(
      h.events.wait_for_status([](const OrderedJson& s) { return s["state"] == "starting"; }));

  auto second = h.call("start_engine");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->dump(), R"({"state":"starting","modelId":"tiny-q4"})");

  auto ready = first_answer.get();
  ASSERT_TRUE(ready.ok()) << ready.error();
  EXPECT_EQ((*ready)["state"], "ready");
  EXPECT_EQ(status_kinds(h.events.statuses()), (std::vector<std::string>{"starting", "ready"}));
}

TEST_F(EngineStartTest, AStartAfterAHealthTimeOutReplacesTheLeftover) {
  use_stand_in_server(60 * 1000);
  h.state.engine_config.health_attempts = 5;
  auto timed_out = h.call("start_engine");
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error(), "engine did not become healthy in time");
  EXPECT_EQ(h.events.statuses().back().dump(),
            R"({"state":"error","detail":"engine did not become healthy in time"})");
  auto leftover = engine_pid(h.state);
  ASSERT_TRUE(leftover);
  EXPECT_TRUE(testing::process_exists(*leftover));

  set_loading(0);
  h.state.engine_config.health_attempts = 3000;
  auto ready = h.call("start_engine");
  ASSERT_TRUE(ready.ok()) << ready.error();
  auto replacement = engine_pid(h.state);
  ASSERT_TRUE(replacement);
  EXPECT_NE(*replacement, *leftover);
  EXPECT_FALSE(testing::process_exists(*leftover));
}

TEST_F(EngineStartTest, FailuresBecomeTheErrorStatus) {
  testing::TempDir not_a_program;
  struct Case {
    const char* what;
    std::string server;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"exits at once", "/bin/false", "llama-server exited before it was ready"},
      {"a directory", not_a_program.path().native(), "failed to start llama-server: "},
  };
  std::filesystem::create_directories(h.models_dir());
  std::ofstream(h.model_path()) << "gguf";
  h.state.engine_config.health_attempts = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedEnv chosen(h.state.engine_config.server_env_var, c.server);
    auto r = h.call("start_engine");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
    auto last = h.events.statuses().back();
    EXPECT_EQ(last.dump(), OrderedJson({{"state", "error"}, {"detail", r.error()}}).dump());
  }
}

TEST_F(EngineStartTest, AnotherServerOnThePortIsNeverTakenForTheEngine) {
  // Another program already answers /health on the engine's port.
  std::filesystem::create_directories(h.models_dir());
  std::ofstream(h.model_path()) << "gguf";
  SpawnSpec other;
  other.program = (testing::stand_in_server_dir() / "llama-server").native();
  other.args = {"-m", h.model_path().native(), "--port",
                std::to_string(h.state.engine_config.port)};
  auto spawned = spawn(other);
  ASSERT_TRUE(std::holds_alternative<ChildProcess>(spawned));
  ChildProcess impostor = std::move(std::get<ChildProcess>(spawned));
  const std::string base_url = "http://127.0.0.1:" + std::to_string(h.state.engine_config.port);
  bool listening = false;
  // Node may take a while to start on a loaded machine; a refused connection answers at once.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!listening && std::chrono::steady_clock::now() < give_up) {
    auto r = http_get(base_url + "/health", std::chrono::milliseconds(200));
    listening = r.ok() && r->status() == 200;
    if (!listening) {
      ASSERT_FALSE(impostor.try_wait()) << "the other server did not start";
    }
  }
  ASSERT_TRUE(listening);

  testing::ScopedEnv chosen(h.state.engine_config.server_env_var, "/bin/false");
  h.state.engine_config.health_attempts = 3000;
  auto r = h.call("start_engine");
  ASSERT_FALSE(r.ok()) << r->dump();
  EXPECT_EQ(r.error(), "llama-server exited before it was ready");
  EXPECT_EQ(h.call("engine_status")->dump(),
            R"({"state":"error","detail":"llama-server exited before it was ready"})");
}

TEST_F(EngineStartTest, AMissingModelFailsTheStartAndTheNextStartRecovers) {
  use_stand_in_server(0);
  std::filesystem::remove(h.model_path());
  h.publish_model("gguf");
  h.state.engine_config.tiers[0].download_url = h.host.base_url() + "/files/missing.gguf";
  auto failed = h.call("start_engine");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "model download failed: HTTP 404 Not Found");
  EXPECT_EQ(h.events.statuses().back().dump(),
            R"({"state":"error","detail":"model download failed: HTTP 404 Not Found"})");
  EXPECT_FALSE(engine_pid(h.state));

  h.publish_model("gguf");
  auto ready = h.call("start_engine");
  ASSERT_TRUE(ready.ok()) << ready.error();
  EXPECT_EQ((*ready)["state"], "ready");
}

TEST_F(EngineStartTest, AModelFailingItsDigestIsNotKeptAndTheStatusSaysWhy) {
  use_stand_in_server(0);
  std::filesystem::remove(h.model_path());
  h.publish_model("not the published model", "hub");
  h.state.engine_config.tiers[0].download_url += "?sha256=" + std::string(64, 'd');
  auto r = h.call("start_engine");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(h.call("engine_status")->dump(),
            OrderedJson({{"state", "error"},
                         {"detail",
                          "model download failed: the file does not match the SHA-256 digest its "
                          "host states for it"}})
                .dump());
  EXPECT_FALSE(std::filesystem::exists(h.model_path()));
  EXPECT_FALSE(std::filesystem::exists(partial_path(h.model_path())));
  EXPECT_FALSE(engine_pid(h.state));
}

TEST_F(EngineStartTest, AnEngineThatEndsLeavesReadyAtOnceAndTryAgainStartsANewOne) {
  use_stand_in_server(0);
  auto first = h.call("start_engine");
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_EQ((*first)["state"], "ready");
  const auto pid = engine_pid(h.state);
  ASSERT_TRUE(pid);

  ASSERT_EQ(::kill(*pid, SIGKILL), 0);
  // The watcher publishes the end by itself; nothing else asks.
  ASSERT_TRUE(h.events.wait_for_status([](const OrderedJson& s) { return s["state"] == "error"; }));
  auto status = *h.call("engine_status");
  EXPECT_EQ(status.dump(),
            OrderedJson({{"state", "error"},
                         {"detail",
                          "llama-server stopped unexpectedly (signal 9); try again to "
                          "restart it"}})
                .dump());
  // Reaped and out of its slot: no address or key of it is handed out any more.
  EXPECT_FALSE(engine_pid(h.state));
  EXPECT_FALSE(testing::process_exists(*pid));

  auto again = h.call("start_engine");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ((*again)["state"], "ready");
  EXPECT_NE((*again)["apiKey"], (*first)["apiKey"]);
  const auto second = engine_pid(h.state);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *pid);
  auto answer = chat_request(*again, R"({"messages":[{"role":"user","content":"hi"}]})");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status(), 200);

  // Stopping it at exit is no failure: the watcher goes first.
  const size_t before = h.events.statuses().size();
  kill_engine_at_exit(h.state);
  EXPECT_FALSE(h.state.engine_watch);
  int wait_status = 0;
  ASSERT_EQ(::waitpid(*second, &wait_status, 0), *second);
  EXPECT_EQ(h.events.statuses().size(), before);
  EXPECT_EQ((*h.call("engine_status"))["state"], "ready");
}

}  // namespace
}  // namespace tolva
