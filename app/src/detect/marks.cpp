// Marks of the running recording: the page's commands and the chord's handler, with their notes.
#include "corvane/detect/marks.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "corvane/bridge/blocking.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/detect/service.hpp"
#include "corvane/shell/backend_start.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_support/text.hpp"
#include "views/dto_json.hpp"

namespace corvane::detect::marks {
namespace {

namespace bridge = ::corvane::commands;
using bridge::Call;
using bridge::Reply;
using qarn_core::repo::MarkRepo;
template <class T>
using Answer = qarn_support::Result<T, std::string>;

Answer<std::shared_ptr<state::AppState>> shared_state(App& app) {
  if (auto shared = app.states().get<state::AppState>()) return shared;
  return std::unexpected(backend_start::service_missing(app, service::kStillStarting));
}

nlohmann::ordered_json json_of(const MarkView& mark) {
  return {{"id", mark.id},         {"meetingId", mark.meeting_id}, {"atMs", mark.at_ms},
          {"kind", mark.kind},     {"text", dto::or_null(mark.text)}, {"createdAt", mark.created_at}};
}

std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

qarn_core::Awaitable<Reply> mark_moment(Call call) {
  auto note = call.optional_string_arg("note");
  if (!note) co_return std::unexpected(std::move(note.error()));
  auto body = [&app = call.app(), note = std::move(*note)]() -> Reply {
    auto mark = mark_now(app, note);
    if (!mark) return std::unexpected(std::move(mark.error()));
    return to_json(*mark);
  };
  co_return co_await bridge::blocking(std::move(body));
}

qarn_core::Awaitable<Reply> list_marks_command(Call call) {
  auto text = call.string_arg("meetingId");
  if (!text) co_return std::unexpected(std::move(text.error()));
  auto id = bridge::ulid_arg(*text);
  if (!id) co_return std::unexpected(std::string(bridge::kNotUnderstood));
  auto body = [&app = call.app(), id = std::move(*id)]() -> Reply {
    auto marks = list_marks(app, id);
    if (!marks) return std::unexpected(std::move(marks.error()));
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& mark : *marks) out.push_back(json_of(mark));
    return dump(out);
  };
  co_return co_await bridge::blocking(std::move(body));
}

qarn_core::Awaitable<Reply> delete_mark_command(Call call) {
  auto text = call.string_arg("id");
  if (!text) co_return std::unexpected(std::move(text.error()));
  auto id = bridge::ulid_arg(*text);
  if (!id) co_return std::unexpected(std::string(bridge::kNotUnderstood));
  auto body = [&app = call.app(), id = std::move(*id)]() -> Reply {
    auto deleted = delete_mark(app, id);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    return bridge::json_null();
  };
  co_return co_await bridge::blocking(std::move(body));
}

}  // namespace

MarkView MarkView::of(const qarn_core::repo::Mark& mark) {
  return MarkView{
      .id = mark.id,
      .meeting_id = mark.meeting_id,
      .at_ms = mark.at_ms,
      .kind = mark.kind == qarn_core::repo::MarkKind::Note ? "note" : "mark",
      .text = mark.text,
      .created_at = mark.created_at,
  };
}

std::string to_json(const MarkView& mark) { return dump(json_of(mark)); }

Answer<MarkView> mark_now(App& app, std::optional<std::string> note) {
  auto shared = shared_state(app);
  if (!shared) return std::unexpected(std::move(shared.error()));
  const auto position = (*shared)->recorder->position();
  if (!position) return std::unexpected(std::string(kNothingRecording));
  if (note && qarn_support::trim(*note).empty()) note.reset();
  if (note) note = std::string(qarn_support::trim(*note));
  const auto at = static_cast<std::int64_t>(
      std::min<std::uint64_t>(position->second, std::numeric_limits<std::int64_t>::max()));
  auto added = MarkRepo(*(*shared)->db).add(position->first, at, note);
  if (!added) return std::unexpected(bridge::db_error(added.error()));
  MarkView mark = MarkView::of(*added);
  events::emit(app, kMarkedEvent, to_json(mark));
  return mark;
}

Answer<std::vector<MarkView>> list_marks(App& app, const std::string& meeting_id) {
  auto shared = shared_state(app);
  if (!shared) return std::unexpected(std::move(shared.error()));
  auto stored = MarkRepo(*(*shared)->db).list(meeting_id);
  if (!stored) return std::unexpected(bridge::db_error(stored.error()));
  std::vector<MarkView> out;
  out.reserve(stored->size());
  for (const auto& mark : *stored) out.push_back(MarkView::of(mark));
  return out;
}

Answer<void> delete_mark(App& app, const std::string& mark_id) {
  auto shared = shared_state(app);
  if (!shared) return std::unexpected(std::move(shared.error()));
  auto removed = MarkRepo(*(*shared)->db).remove(mark_id);
  if (!removed) return std::unexpected(bridge::db_error(removed.error()));
  if (!*removed) return std::unexpected(std::string(kMarkGone));
  return {};
}

std::vector<bridge::Command> commands() {
  using bridge::Mode;
  return {
      {.name = "mark_moment", .mode = Mode::Async, .async = mark_moment},
      {.name = "list_marks", .mode = Mode::Async, .async = list_marks_command},
      {.name = "delete_mark", .mode = Mode::Async, .async = delete_mark_command},
  };
}

}  // namespace corvane::detect::marks
