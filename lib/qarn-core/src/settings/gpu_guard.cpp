#include "qarn_core/settings/gpu_guard.hpp"

#include <fmt/core.h>

#include <cstdlib>

#include "qarn_support/utf8.hpp"

namespace qarn_core::gpu_guard {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPythonPath = "PYTHONPATH";
constexpr std::string_view kWslEnv = "WSLENV";
constexpr auto kBaseTimeout = 600s;
constexpr auto kModelTimeout = 3600s;

// A SystemRoot that is not text cannot name a Windows folder; wsl.exe is
// then found on the search path.
std::string wsl_program() {
  const char* root = std::getenv("SystemRoot");
  if (!root || !qarn_support::is_valid_utf8(root)) return "wsl.exe";
  std::string_view trimmed(root);
  while (trimmed.ends_with('\\')) trimmed.remove_suffix(1);
  return fmt::format("{}\\System32\\wsl.exe", trimmed);
}

// WSLENV lists the Windows variables that cross into WSL, each with optional
// "/flags". PYTHONPATH already holds the Linux path, so it must cross without
// flags: an entry of the user's for it (say "PYTHONPATH/p") would translate it
// a second time.
std::string wslenv_with_pythonpath(std::optional<std::string_view> current) {
  std::string out;
  std::string_view rest = current.value_or("");
  while (!rest.empty()) {
    auto end = rest.find(':');
    std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (entry.empty() || entry == kPythonPath || entry.starts_with(fmt::format("{}/", kPythonPath))) continue;
    out.append(entry).append(":");
  }
  return out.append(kPythonPath);
}

}  // namespace

Result<qarn_engine_proto::EngineCommand> engine_command(std::string_view python, std::string_view engine_dir,
                                                        std::optional<std::string_view> wslenv) {
  auto path_map = qarn_engine_proto::PathMap::wsl(std::string(kWslDistro));
  auto linux_dir = path_map.map(engine_dir);
  if (!linux_dir) return fail(Error::invalid("gpu_engine_dir: " + linux_dir.error()));

  qarn_engine_proto::EngineCommand command;
  command.program = wsl_program();
  command.args = {"-d", std::string(kWslDistro), "--exec", std::string(python), "-u", "-m",
                  std::string(kServerModule)};
  command.env = {{std::string(kPythonPath), *linux_dir},
                 {std::string(kWslEnv), wslenv_with_pythonpath(wslenv)}};
  command.path_map = std::move(path_map);
  command.base_timeout = kBaseTimeout;
  command.model_timeout = kModelTimeout;
  command.max_line_bytes = qarn_engine_proto::kMaxLineBytes;
  return command;
}

}  // namespace qarn_core::gpu_guard
