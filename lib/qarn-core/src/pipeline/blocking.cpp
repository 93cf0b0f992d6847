#include "qarn_core/pipeline/blocking.hpp"

#include <fmt/format.h>

namespace qarn_core::pipeline::detail {

Error task_failed(std::string_view why) { return Error::invalid(fmt::format("a pipeline task failed: {}", why)); }

}  // namespace qarn_core::pipeline::detail
