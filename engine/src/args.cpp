#include "corvane_engine/args.hpp"

#include <fmt/core.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "corvane_engine/models/manifest.hpp"
#include "qarn_support/text.hpp"

namespace corvane_engine {
namespace {

Outcome<std::int32_t> parse_i32(const std::string& text) {
  // strtol accepts leading white space, which a whole-text reader must not.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
    return failed("--threads must be a number", text.empty() ? "cannot parse integer from empty string"
                                                             : "invalid digit found in string");
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || (text.size() == 1 && (text[0] == '+' || text[0] == '-')))
    return failed("--threads must be a number", "invalid digit found in string");
  if (errno == ERANGE || v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
    return failed("--threads must be a number",
                  v < 0 ? "number too small to fit in target type" : "number too large to fit in target type");
  return static_cast<std::int32_t>(v);
}

// A decimal number: digits with an optional point, exponent and sign, or the
// words inf, infinity and nan. strtof alone would also take hex floats.
bool is_decimal_float_text(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  const std::string lower = qarn_support::ascii_lower(text);
  if (lower == "inf" || lower == "infinity" || lower == "nan") return true;
  return !text.empty() && text.find_first_not_of("0123456789.eE+-") == std::string_view::npos;
}

Outcome<float> parse_f32(const std::string& text) {
  if (!is_decimal_float_text(text)) return failed("--length-reward must be a number", "invalid float literal");
  char* end = nullptr;
  float v = std::strtof(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') return failed("--length-reward must be a number", "invalid float literal");
  return v;
}

}  // namespace

Outcome<Args> parse_args(const std::vector<std::string>& argv) {
  Args args;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    auto value = [&](const char* option) -> Outcome<std::string> {
      if (i + 1 >= argv.size()) return failed(fmt::format("{} needs a value", option));
      return argv[++i];
    };
    if (arg == "--models-dir") {
      args.models_dir = QARN_TRY(value("--models-dir"));
    } else if (arg == "--threads") {
      auto n = QARN_TRY(parse_i32(QARN_TRY(value("--threads"))));
      if (n < 1) return failed("--threads must be at least 1");
      args.threads = n;
    } else if (arg == "--dictation") {
      args.dictation = true;
    } else if (arg == "--asr-model") {
      auto id = QARN_TRY(value("--asr-model"));
      auto manifest = QARN_TRY(models::manifest());
      QARN_CHECK(manifest.check_asr(id));
      args.asr_model = id;
    } else if (arg == "--length-reward") {
      auto x = QARN_TRY(parse_f32(QARN_TRY(value("--length-reward"))));
      if (!std::isfinite(x) || x < 0.0f) return failed("--length-reward must be 0 or more");
      args.length_reward = x;
    } else {
      return failed(fmt::format("unknown argument {}", arg));
    }
  }
  return args;
}

}  // namespace corvane_engine
