#include "corvane_engine/toolkit.hpp"

#include <sherpa-onnx/c-api/c-api.h>

namespace corvane_engine {

std::string toolkit_version() {
  const char* v = SherpaOnnxGetVersionStr();
  return v != nullptr ? v : "";
}

}  // namespace corvane_engine
