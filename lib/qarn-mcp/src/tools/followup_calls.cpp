// The follow-up tools' calls: each argument checked in the documented order,
// the first failure answered, then one store operation.
#include <fmt/core.h>

#include "qarn_core/text/text.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/followups.hpp"
#include "qarn_mcp/tools/result.hpp"

namespace qarn_mcp::tools::followups {
namespace {

namespace sf = store::followups;
using sf::FollowUpState;

constexpr std::size_t kTextChars = 4000;
constexpr std::size_t kRefChars = 1000;
constexpr std::size_t kIdChars = 128;
constexpr std::size_t kMaxItems = 100;
constexpr std::uint64_t kDefaultLimit = 50;

bool blank(const std::optional<std::string>& value) { return !value || qarn_core::trim(*value).empty(); }

// A person reference that may be blank, which clears the owner.
Result<std::string> owner_or_clear(const std::string& owner) {
  if (qarn_core::trim(owner).empty()) return std::string();
  return name_text("owner", owner, kNameChars);
}

// A due that may be blank, which clears it.
Result<sf::Patch<sf::Due>> due_or_clear(const std::string& due) {
  if (qarn_core::trim(due).empty()) return sf::Patch<sf::Due>(std::in_place);
  auto day = QARN_TRY(day_or_time("due", due));
  return sf::Patch<sf::Due>(day);
}

std::optional<FollowUpState> state_named(std::string_view name) {
  for (FollowUpState state : {FollowUpState::Open, FollowUpState::Done, FollowUpState::Dropped})
    if (state.text() == name) return state;
  return std::nullopt;
}

Result<sf::FollowUpItem> correction(const FollowUpArg& item) {
  if (item.source_ms || item.external_ref)
    return std::unexpected(bad("A correction changes only the text, owner or due. Leave source_ms and external_ref "
                               "out when you give an id."));
  sf::Correction fix;
  if (item.owner) fix.owner = QARN_TRY(owner_or_clear(*item.owner));
  if (item.due) fix.due = QARN_TRY(due_or_clear(*item.due));
  if (!blank(item.text)) fix.text = QARN_TRY(name_text("text", *item.text, kTextChars));
  if (!fix.owner && !fix.due && !fix.text)
    return std::unexpected(bad("Give the text, owner or due to change along with the follow-up's id."));
  fix.id = QARN_TRY(text("id", *item.id, kIdChars));
  return sf::FollowUpItem(std::move(fix));
}

Result<sf::FollowUpItem> new_item(const FollowUpArg& item) {
  if (!item.text)
    return std::unexpected(bad("A new follow-up needs text. To correct one already filed, give its id."));
  sf::NewItem fresh;
  if (item.due) fresh.due = QARN_TRY(day_or_time("due", *item.due));
  fresh.text = QARN_TRY(name_text("text", *item.text, kTextChars));
  if (!blank(item.owner)) fresh.owner = QARN_TRY(name_text("owner", *item.owner, kNameChars));
  if (item.source_ms) fresh.source_ms = static_cast<std::int64_t>(QARN_TRY(offset("source_ms", *item.source_ms)));
  fresh.external_ref = QARN_TRY(opt_name_text("external_ref", item.external_ref, kRefChars));
  return sf::FollowUpItem(std::move(fresh));
}

Result<> add(const store::McpStore& store, std::string_view agent, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<FollowUpsArgs>("add_follow_ups", arguments));
  QARN_CHECK(count("items", args.items.size(), 1, kMaxItems));
  auto items = QARN_TRY(each(args.items, follow_up_item));
  auto meeting_id = QARN_TRY(text("meeting_id", args.meeting_id, kIdChars));
  auto ids = QARN_TRY(store.add_follow_ups(agent, meeting_id, items));
  return to_json(nlohmann::json{{"ids", std::move(ids)}});
}

Result<sf::FollowUpQuery> query_of(const ListArgs& args) {
  sf::FollowUpQuery query;
  if (!blank(args.state)) {
    const std::string_view state = qarn_core::trim(*args.state);
    if (state != "all") {
      query.state = state_named(state);
      if (!query.state) return std::unexpected(bad("state must be open, done, dropped or all."));
    }
  } else {
    query.state = FollowUpState::Open;
  }
  if (args.overdue == true && query.state && *query.state != FollowUpState(FollowUpState::Open))
    return std::unexpected(
        bad("Only an open follow-up can be overdue. Leave state out, or use open or all, with overdue."));
  query.overdue = args.overdue;
  if (!blank(args.owner)) query.owner = QARN_TRY(text("owner", *args.owner, kNameChars));
  if (args.meeting_id) query.meeting_id = QARN_TRY(text("meeting_id", *args.meeting_id, kIdChars));
  query.collection = QARN_TRY(opt_text("collection", args.collection, kNameChars));
  query.since = QARN_TRY(opt_time("since", args.since));
  query.until = QARN_TRY(opt_time("until", args.until));
  query.due_before = QARN_TRY(opt_time("due_before", args.due_before));
  query.due_after = QARN_TRY(opt_time("due_after", args.due_after));
  query.limit = static_cast<std::uint32_t>(QARN_TRY(limit(args.limit, kDefaultLimit)));
  return query;
}

Result<> list(const store::McpStore& store, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<ListArgs>("list_follow_ups", arguments));
  auto query = QARN_TRY(query_of(args));
  auto items = QARN_TRY(store.list_follow_ups(query));
  auto listed = nlohmann::json::array();
  for (const auto& item : items) listed.push_back(sf::serialize(item));
  return to_json(nlohmann::json{{"follow_ups", std::move(listed)}});
}

Result<sf::FollowUpChange> change_of(const UpdateArgs& args) {
  sf::FollowUpChange change;
  if (args.owner) change.owner = QARN_TRY(owner_or_clear(*args.owner));
  if (args.due) change.due = QARN_TRY(due_or_clear(*args.due));
  if (args.external_ref) {
    if (qarn_core::trim(*args.external_ref).empty())
      change.external_ref.emplace();
    else
      change.external_ref.emplace(QARN_TRY(name_text("external_ref", *args.external_ref, kRefChars)));
  }
  if (args.state) {
    change.state = state_named(qarn_core::trim(*args.state));
    if (!change.state) return std::unexpected(bad("state must be open, done or dropped."));
  }
  change.id = QARN_TRY(text("follow_up_id", args.follow_up_id, kIdChars));
  change.text = QARN_TRY(opt_name_text("text", args.text, kTextChars));
  if (!change.owner && !change.due && !change.external_ref && !change.state && !change.text)
    return std::unexpected(bad("update_follow_up needs at least one of text, owner, due, state or external_ref."));
  return change;
}

Result<> update(const store::McpStore& store, std::string_view agent, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<UpdateArgs>("update_follow_up", arguments));
  auto change = QARN_TRY(change_of(args));
  auto item = QARN_TRY(store.update_follow_up(agent, change));
  return to_json(item);
}

}  // namespace

Result<sf::FollowUpItem> follow_up_item(const FollowUpArg& item) {
  return item.id ? correction(item) : new_item(item);
}

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments) {
  if (name == "add_follow_ups") return add(store, agent, arguments);
  if (name == "list_follow_ups") return list(store, arguments);
  if (name == "update_follow_up") return update(store, agent, arguments);
  return std::unexpected(unknown(name));
}

}  // namespace qarn_mcp::tools::followups
