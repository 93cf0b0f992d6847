#include "qarn_dictation/error.hpp"

#include <fmt/core.h>

namespace qarn_dictation {

std::string Error::message() const {
  switch (kind()) {
    case Kind::Engine: return fmt::format("dictation engine: {}", std::get<qarn_engine_proto::Error>(cause_).message());
    case Kind::Audio: return fmt::format("dictation audio: {}", std::get<std::string>(cause_));
    case Kind::File: return fmt::format("dictation file: {}", std::get<std::error_code>(cause_).message());
  }
  return {};
}

}  // namespace qarn_dictation
