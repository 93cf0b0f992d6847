// set_upcoming_meetings: every event is read and checked, in the order
// given, before the store replaces the agent's list in one go, so a refused
// call changes nothing.
#include <fmt/core.h>

#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/calendar.hpp"
#include "qarn_mcp/tools/record.hpp"
#include "qarn_mcp/tools/result.hpp"

namespace qarn_mcp::tools::calendar {
namespace {

constexpr std::size_t kMaxEvents = 500;
constexpr std::size_t kMaxAttendees = 100;
constexpr std::size_t kTitleChars = 140;
constexpr std::size_t kSourceChars = 64;

struct EventArg {
  std::string title;
  std::string starts_at;
  std::string ends_at;
  std::optional<std::string> source_app;
  std::vector<std::string> attendees;
  std::optional<bool> auto_record;

  static constexpr std::string_view kName = "EventArg";
  static constexpr auto fields() {
    using A = EventArg;
    return std::tuple{required("title", &A::title),           required("starts_at", &A::starts_at),
                      required("ends_at", &A::ends_at),       optional("source_app", &A::source_app),
                      with_default("attendees", &A::attendees), optional("auto_record", &A::auto_record)};
  }
};

struct UpcomingArgs {
  std::vector<EventArg> events;

  static constexpr std::string_view kName = "UpcomingArgs";
  static constexpr auto fields() { return std::tuple{required("events", &UpcomingArgs::events)}; }
};

Result<std::int64_t> event_time(std::string_view name, const std::string& value) {
  auto at = QARN_TRY(opt_time(name, std::optional<std::string>(value)));
  return *at;
}

Result<store::UpcomingInput> event_input(const EventArg& event) {
  store::UpcomingInput input;
  input.starts_at = QARN_TRY(event_time("starts_at", event.starts_at));
  input.ends_at = QARN_TRY(event_time("ends_at", event.ends_at));
  if (input.ends_at < input.starts_at) return std::unexpected(bad("An event cannot end before it starts."));
  QARN_CHECK(count("attendees", event.attendees.size(), 0, kMaxAttendees));
  input.title = QARN_TRY(name_text("title", event.title, kTitleChars));
  input.source_app = QARN_TRY(opt_name_text("source_app", event.source_app, kSourceChars));
  input.attendees = QARN_TRY(
      each(event.attendees, [](const std::string& name) { return name_text("each attendee", name, kTitleChars); }));
  input.auto_record = event.auto_record;
  return input;
}

}  // namespace

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments) {
  if (name != kNames[0]) return std::unexpected(unknown(name));
  auto args = QARN_TRY(parse<UpcomingArgs>(name, arguments));
  QARN_CHECK(count("events", args.events.size(), 0, kMaxEvents));
  auto events = QARN_TRY(each(args.events, event_input));
  auto stored = QARN_TRY(store.set_upcoming_meetings(agent, events));
  return to_json(nlohmann::json{{"events", store::serialize(std::span<const store::UpcomingItem>(stored))}});
}

}  // namespace qarn_mcp::tools::calendar
