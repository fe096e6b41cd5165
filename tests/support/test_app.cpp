#include "support/test_app.hpp"

#include <stdlib.h>

#include <future>
#include <stdexcept>

namespace tolva::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tolva-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void RecordingEvents::emit(std::string_view event, const OrderedJson& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(std::string(event), payload);
}

std::vector<std::pair<std::string, OrderedJson>> RecordingEvents::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(events_, {});
}

std::vector<std::pair<std::string, OrderedJson>> RecordingEvents::snapshot() const {
  std::lock_guard lock(mutex_);
  return events_;
}

TestApp::TestApp(CredentialStore& credentials, Clock clock)
    : state(dir.path() / "data", credentials, std::move(clock)) {
  std::filesystem::create_directories(state.data_dir);
}

Result<OrderedJson> TestApp::call(std::string_view name, const Json& args) {
  auto promise = std::make_shared<std::promise<Result<OrderedJson>>>();
  auto answer = promise->get_future();
  if (!commands.dispatch(app, name, args,
                         [promise](Result<OrderedJson> r) { promise->set_value(std::move(r)); })) {
    return fail("unknown command " + std::string(name));
  }
  return answer.get();
}

}  // namespace tolva::testing
