#include "qarn_core/update/update_state.hpp"

#include <utility>

#include "qarn_log/log.hpp"
#include "qarn_support/files.hpp"
#include "qarn_support/text.hpp"
#include "settings/json_value.hpp"

namespace qarn_core::update {
namespace {

using json_value::Json;

constexpr std::string_view kStateLogTarget = "qarn_core::update";

const Json* state_key(const Json& object, std::string_view key) {
  auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

Result<std::string> state_required(const Json& object, std::string_view where, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end()) return fail(json_value::missing_key(where, key));
  return json_value::read_string(*found, fmt::format("{}.{}", where, key));
}

Result<UpdateState> state_from_json(const Json& value) {
  if (!value.is_object()) return fail(json_value::wrong_type("update state", "an object", value));
  UpdateState state;
  if (const Json* installing = state_key(value, "installing")) {
    if (!installing->is_object()) return fail(json_value::wrong_type("installing", "an object", *installing));
    auto from = QARN_TRY(state_required(*installing, "installing", "from"));
    auto to = QARN_TRY(state_required(*installing, "installing", "to"));
    state.installing = Installing{std::move(from), std::move(to)};
  }
  if (const Json* failed = state_key(value, "failed")) state.failed = QARN_TRY(json_value::read_string(*failed, "failed"));
  if (const Json* rejected = state_key(value, "rejected")) {
    if (!rejected->is_object()) return fail(json_value::wrong_type("rejected", "an object", *rejected));
    auto version = QARN_TRY(state_required(*rejected, "rejected", "version"));
    auto sha256 = QARN_TRY(state_required(*rejected, "rejected", "sha256"));
    auto reason = QARN_TRY(state_required(*rejected, "rejected", "reason"));
    state.rejected = Rejected{std::move(version), std::move(sha256), std::move(reason)};
  }
  if (const Json* held = state_key(value, "held")) state.held = QARN_TRY(json_value::read_string(*held, "held"));
  return state;
}

Json state_to_json(const UpdateState& state) {
  Json out = Json::object();
  out["installing"] = state.installing ? Json{{"from", state.installing->from}, {"to", state.installing->to}}
                                       : Json(nullptr);
  out["failed"] = json_value::or_null(state.failed);
  if (state.rejected)
    out["rejected"] = Json{{"version", state.rejected->version},
                           {"sha256", state.rejected->sha256},
                           {"reason", state.rejected->reason}};
  if (state.held) out["held"] = *state.held;
  return out;
}

bool state_overtaken(const std::optional<std::string>& text, const Version& running) {
  if (!text) return false;
  auto version = parse_version(*text);
  return !version || !is_newer(*version, running);
}

}  // namespace

UpdateState UpdateState::load(const std::filesystem::path& path) {
  auto bytes = qarn_support::read_regular_file(path);
  if (!bytes) return {};
  auto parsed = json_value::parse_document(*bytes, true);
  Result<UpdateState> state = parsed ? state_from_json(*parsed) : Result<UpdateState>(std::unexpected(parsed.error()));
  if (!state) {
    qarn_log::warn(kStateLogTarget, "{} is unreadable ({}); starting empty", path.string(), state.error().message());
    return {};
  }
  return *state;
}

qarn_support::Result<void, std::error_code> UpdateState::save(const std::filesystem::path& path) const {
  auto text = json_value::dump(state_to_json(*this), 2);
  if (!text) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error) return std::unexpected(error);
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  // A temporary left by a crash is truncated and reused.
  auto written = qarn_support::replace_file(path, temporary, *text,
                                            {.mode = 0666, .sync = true, .reuse_temporary = true});
  if (!written) return std::unexpected(written.error().code);
  return {};
}

std::optional<Outcome> UpdateState::settle_after_start(const Version& running) {
  auto recorded = std::exchange(installing, std::nullopt);
  if (!recorded) return std::nullopt;
  auto target = parse_version(recorded->to);
  if (target && compare(running, *target) >= 0) {
    if (failed == recorded->to) failed.reset();
    return Outcome{Outcome::Kind::Updated, to_text(running)};
  }
  failed = recorded->to;
  return Outcome{Outcome::Kind::NotUpdated, recorded->to};
}

std::optional<Version> UpdateState::held_version() const { return held ? parse_version(*held) : std::nullopt; }

bool UpdateState::forget_installed(const Version& running) {
  bool changed = false;
  if (rejected && state_overtaken(rejected->version, running)) {
    rejected.reset();
    changed = true;
  }
  if (state_overtaken(held, running)) {
    held.reset();
    changed = true;
  }
  return changed;
}

bool UpdateState::is_failed(const Version& version) const { return failed == to_text(version); }

std::optional<Rejected> UpdateState::rejected_for(const Feed& feed) const {
  if (rejected && rejected->version == to_text(feed.version) &&
      qarn_support::iequals_ascii(rejected->sha256, feed.sha256))
    return rejected;
  return std::nullopt;
}

}  // namespace qarn_core::update
