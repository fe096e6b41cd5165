#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/platform/gpu_render_node.hpp"

namespace tolva {
namespace {

namespace fs = std::filesystem;

class GpuRenderNode : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tolva-dri-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// A stand-in /dev/dri: render nodes are files named like the kernel's, which open as devices do.
TEST_F(GpuRenderNode, NeedsAnOpenableRenderNode) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    bool gpu;
  };
  const std::vector<Case> cases = {
      {"no nodes at all", {}, false},
      {"a display card only (no render node)", {"card0"}, false},
      {"a render node", {"card0", "renderD128"}, true},
      {"a second render node", {"by-path", "renderD129"}, true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const fs::path dri = dir_ / std::to_string(i);
    fs::create_directories(dri);
    for (const auto& name : cases[i].entries) {
      if (name == "by-path")
        fs::create_directories(dri / name);
      else
        std::ofstream(dri / name) << "";
    }
    EXPECT_EQ(has_gpu_render_node(dri), cases[i].gpu) << cases[i].what;
  }
}

TEST_F(GpuRenderNode, NoDriDirectoryMeansSoftwareGl) {
  EXPECT_FALSE(has_gpu_render_node(dir_ / "missing"));
}

TEST_F(GpuRenderNode, ANodeThatDoesNotOpenIsNoGpu) {
  // A render node whose name is there but that cannot be opened: a dangling link.
  fs::create_symlink(dir_ / "gone", dir_ / "renderD128");
  EXPECT_FALSE(has_gpu_render_node(dir_));
}

}  // namespace
}  // namespace tolva
