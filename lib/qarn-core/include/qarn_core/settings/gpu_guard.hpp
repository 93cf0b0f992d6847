// The command that starts the GPU speech engine: a Python module run inside
// the Windows Subsystem for Linux. The settings build it from the device's
// interpreter and engine folder; nothing here starts a process.
#pragma once

#include <optional>
#include <string_view>

#include "qarn_core/library/error.hpp"
#include "qarn_engine_proto/types.hpp"

namespace qarn_core::gpu_guard {

inline constexpr std::string_view kWslDistro = "Ubuntu";
inline constexpr std::string_view kServerModule = "qarn_gpu.server";

// The engine command for the interpreter `python` (a Linux path), the engine
// folder `engine_dir` (a Windows path, handed to Python as PYTHONPATH) and the
// current value of WSLENV. Reads "SystemRoot" to find wsl.exe. Fails with
// Error::Invalid "gpu_engine_dir: ..." when the folder has no Linux path.
Result<qarn_engine_proto::EngineCommand> engine_command(std::string_view python, std::string_view engine_dir,
                                                        std::optional<std::string_view> wslenv);

}  // namespace qarn_core::gpu_guard
