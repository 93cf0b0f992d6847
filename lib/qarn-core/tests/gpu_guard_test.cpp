#include "qarn_core/settings/gpu_guard.hpp"

#include <gtest/gtest.h>

#include "env_guard.hpp"

namespace qarn_core::gpu_guard {
namespace {

using namespace std::chrono_literals;
using testing::EnvGuard;

TEST(GpuEngineCommand, StartsTheServerModuleInsideUbuntu) {
  EnvGuard root("SystemRoot", R"(C:\Windows\\)");
  auto command = engine_command("/home/me/venv/bin/python", R"(C:\Users\me\AppData\Local\engine-gpu)", "WT_SESSION");
  ASSERT_TRUE(command.has_value()) << command.error().message();
  EXPECT_EQ(command->program, R"(C:\Windows\System32\wsl.exe)");
  EXPECT_EQ(command->args, (std::vector<std::string>{"-d", "Ubuntu", "--exec", "/home/me/venv/bin/python", "-u",
                                                     "-m", "qarn_gpu.server"}));
  EXPECT_EQ(command->env, (std::vector<std::pair<std::string, std::string>>{
                              {"PYTHONPATH", "/mnt/c/Users/me/AppData/Local/engine-gpu"},
                              {"WSLENV", "WT_SESSION:PYTHONPATH"}}));
  EXPECT_EQ(command->path_map, qarn_engine_proto::PathMap::wsl("Ubuntu"));
  EXPECT_EQ(command->base_timeout, 600s);
  EXPECT_EQ(command->model_timeout, 3600s);
  EXPECT_EQ(command->max_line_bytes, 67'108'864u);
}

TEST(GpuEngineCommand, FindsWslOnThePathWithoutSystemRoot) {
  EnvGuard root("SystemRoot", std::nullopt);
  auto command = engine_command("py", R"(\\wsl$\Ubuntu\opt\engine)", std::nullopt);
  ASSERT_TRUE(command.has_value()) << command.error().message();
  EXPECT_EQ(command->program, "wsl.exe");
  EXPECT_EQ(command->env[0].second, "/opt/engine");

  EnvGuard not_text("SystemRoot", "C:\\Win\xff");
  auto on_d = engine_command("py", R"(D:\engines\gpu)", std::nullopt);
  ASSERT_TRUE(on_d.has_value()) << on_d.error().message();
  EXPECT_EQ(on_d->program, "wsl.exe");
  EXPECT_EQ(on_d->env[0].second, "/mnt/d/engines/gpu");
}

TEST(GpuEngineCommand, PythonPathCrossesIntoWslExactlyOnceAndWithoutFlags) {
  struct Case {
    std::optional<std::string> wslenv;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "PYTHONPATH"},
      {"", "PYTHONPATH"},
      {"A:B/p", "A:B/p:PYTHONPATH"},
      {"PYTHONPATH/l::X:PYTHONPATH:Y:", "X:Y:PYTHONPATH"},
      {"PYTHONPATHS:pythonpath", "PYTHONPATHS:pythonpath:PYTHONPATH"},
  };
  for (const auto& c : cases) {
    auto command = engine_command("py", "C:/e", c.wslenv);
    ASSERT_TRUE(command.has_value()) << command.error().message();
    EXPECT_EQ(command->env.at(1), (std::pair<std::string, std::string>{"WSLENV", c.expected}))
        << c.wslenv.value_or("<unset>");
  }
}

TEST(GpuEngineCommand, RefusesAnEngineFolderWithoutALinuxPath) {
  auto relative = engine_command("py", R"(engine\gpu)", std::nullopt);
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error().kind(), Error::Kind::Invalid);
  EXPECT_EQ(relative.error().text(), R"(gpu_engine_dir: "engine\\gpu" is not a drive or WSL UNC path)");
  auto other_distro = engine_command("py", R"(\\wsl$\Debian\e)", std::nullopt);
  ASSERT_FALSE(other_distro.has_value());
  EXPECT_TRUE(other_distro.error().text().starts_with(R"(gpu_engine_dir: "\\\\wsl$\\Debian\\e" is inside WSL distro)"))
      << other_distro.error().text();
}

}  // namespace
}  // namespace qarn_core::gpu_guard
