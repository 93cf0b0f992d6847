// What the loaded speech toolkit says about itself. The C structs of the
// toolkit change layout between versions, so the engine is built against one
// pinned version and checks what it loaded.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

#include "corvane_engine/failure.hpp"
#include "qarn_support/utf8.hpp"

namespace corvane_engine {

inline constexpr const char* kToolkitVersion = "1.12.23";

// The version text of the loaded sherpa-onnx library.
std::string toolkit_version();

// A path as the toolkit takes it: text, with invalid UTF-8 replaced.
inline std::string path_text(const std::filesystem::path& path) { return qarn_support::lossy_utf8(path.native()); }

// Runs one of the toolkit's create calls. The toolkit reports some broken
// model files by throwing through its C interface rather than by giving a
// null handle; either way the load fails with `message`, and the thrown
// text, if any, becomes its cause.
template <class Create>
auto create_handle(Create&& create, const std::string& message) -> Outcome<decltype(create())> {
  try {
    auto handle = create();
    if (handle == nullptr) return failed(message);
    return handle;
  } catch (const std::exception& e) {
    return failed(message, e.what());
  } catch (...) {
    return failed(message);
  }
}

}  // namespace corvane_engine
