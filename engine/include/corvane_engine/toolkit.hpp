// What the loaded speech toolkit says about itself. The C structs of the
// toolkit change layout between versions, so the engine is built against one
// pinned version and checks what it loaded.
#pragma once

#include <string>

namespace corvane_engine {

inline constexpr const char* kToolkitVersion = "1.12.23";

// The version text of the loaded sherpa-onnx library.
std::string toolkit_version();

}  // namespace corvane_engine
