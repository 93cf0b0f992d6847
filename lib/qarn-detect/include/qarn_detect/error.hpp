// The error of call detection's platform steps: the microphone users watch
// and the start-at-login entry. It names the step that failed and the
// system's error number (-1 when there is none).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qarn_detect {

struct Error {
  std::string_view step;
  std::int32_t status = -1;

  // "<step> failed (Linux error <status>)."
  std::string text() const;
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace qarn_detect
