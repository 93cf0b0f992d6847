// The settings tools' calls. settings_describe walks the registry over a
// fresh snapshot of the settings; settings_set checks the request in a fixed
// order (argument shape, the value, Restricted mode, the names it uses) and
// only then has the store write it, so a refused call leaves nothing behind.
#include <algorithm>

#include <fmt/core.h>

#include "qarn_mcp/settings/display.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/result.hpp"
#include "qarn_mcp/tools/settings.hpp"
#include "qarn_support/text.hpp"
#include "store/json_members.hpp"

namespace qarn_mcp::tools::settings {
namespace {

namespace registry = qarn_mcp::settings_registry;
using nlohmann::json;
using store::SettingValues;

constexpr std::size_t kOwnRequestsShown = 20;

constexpr std::string_view kNote =
    "A free setting changes as soon as Orvek applies it, within a few seconds while Orvek is open, or the next time "
    "it opens. An ask_first setting changes nothing until the person approves that exact change in Orvek under Needs "
    "you; a request expires after 7 days. A few settings depend on the direction of the change, and their meaning "
    "says so: a sync switch turned off changes at once and turned on asks first; adding a template changes at once "
    "and replacing one asks first. A setting with syncs true also changes the person's other synced computers. Keys, "
    "passwords and the account are never listed here, and no assistant can see or change them.";

constexpr std::string_view kNoCollection = "No collection has that name in Orvek. settings_describe lists them.";
constexpr std::string_view kNoAssistant = "No assistant has that name in Orvek. settings_describe lists them.";

ToolError not_found(std::string_view sentence) { return ToolError(ToolError::Kind::NotFound, std::string(sentence)); }

json item(const registry::Entry& entry, const SettingValues& values, std::optional<std::string_view> target) {
  json out = {
      {"key", entry.key},
      {"label", entry.label},
      {"class", registry::to_text(entry.setting_class)},
      {"type", entry.kind},
      {"allowed", entry.allowed.to_json()},
      {"meaning", entry.description},
      {"syncs", registry::syncs(entry)},
  };
  if (target) out["target"] = *target;
  if (entry.nullable) out["nullable"] = true;
  if (entry.key == "summaries.template") {
    out["value"] = json::array();
    for (const auto& one : values.templates) out["value"].push_back(store::serialize(one));
  } else {
    out["value"] = values.current(entry, target).value_or(json(nullptr));
  }
  return out;
}

Result<> describe(const store::McpStore& store, std::string_view agent, const json& arguments) {
  if (!arguments.empty()) return std::unexpected(bad("settings_describe takes no arguments."));
  const auto values = QARN_TRY(store.setting_values());

  json items = json::array();
  for (const registry::Entry& entry : registry::entries()) {
    switch (entry.target) {
      case registry::Target::None:
        items.push_back(item(entry, values, std::nullopt));
        break;
      case registry::Target::Assistant:
        for (const auto& assistant : values.assistants) items.push_back(item(entry, values, assistant.name));
        break;
      case registry::Target::Collection:
        for (const auto& collection : values.collections) items.push_back(item(entry, values, collection.name));
        break;
    }
  }
  const auto requests = QARN_TRY(store.setting_requests(agent, kOwnRequestsShown));
  json own = json::array();
  for (const auto& request : requests) own.push_back(store::serialize(request));
  return to_json(json{{"settings", std::move(items)},
                      {"restricted_mode", values.restricted},
                      {"your_requests", std::move(own)},
                      {"note", kNote}});
}

// Step by step, so that each problem gets the sentence that tells the agent
// what to send instead.
Result<SetArgs> set_args(const json& arguments) {
  if (!arguments.is_object()) return std::unexpected(bad("The arguments for settings_set must be a JSON object."));
  for (const auto& member : arguments.items())
    if (member.key() != "key" && member.key() != "value" && member.key() != "target")
      return std::unexpected(bad("settings_set takes only key, value and target. There is no way to choose a "
                                 "setting's class or approve a change from here."));
  SetArgs args;
  auto key = arguments.find("key");
  if (key == arguments.end()) return std::unexpected(bad("settings_set needs key, from settings_describe."));
  if (!key->is_string()) return std::unexpected(bad("key must be text."));
  args.key = key->get<std::string>();
  auto value = arguments.find("value");
  if (value == arguments.end()) return std::unexpected(bad("settings_set needs value."));
  args.value = *value;
  auto target = arguments.find("target");
  if (target != arguments.end() && !target->is_null()) {
    if (!target->is_string()) return std::unexpected(bad("target must be text."));
    args.target = target->get<std::string>();
  }
  return args;
}

// The value the request replaces, as far as the snapshot holds it.
std::optional<json> old_value(const registry::Parsed& parsed, const SettingValues& values,
                              std::optional<std::string_view> target) {
  if (const auto* chosen = std::get_if<registry::DefaultTemplate>(&parsed.change);
      chosen && chosen->id.starts_with("custom-")) {
    const auto* custom = values.custom_template(chosen->id);
    return json{{"default", values.default_template}, {"template", custom ? custom->pinned() : json(nullptr)}};
  }
  if (const auto* replaced = std::get_if<registry::CustomTemplate>(&parsed.change); replaced && replaced->id) {
    if (const auto* custom = values.custom_template(*replaced->id)) return custom->pinned();
  }
  return values.current(*parsed.entry, target);
}

std::string message_for(const store::SettingRequestView& request) {
  if (request.state == "applied") return applied(request.label, request.new_value);
  if (request.state == "failed") return request.note.value_or("Orvek could not apply this change.");
  if (request.state == "pending")
    return "Orvek asked the person to approve this. It changes nothing until they do, under Needs you in Orvek. The "
           "request expires in 7 days.";
  return "Saved. Orvek applies it the next time it is open on this computer.";
}

Result<> set(const store::McpStore& store, std::string_view agent, const json& arguments) {
  const auto args = QARN_TRY(set_args(arguments));
  const std::optional<std::string_view> target =
      args.target ? std::optional<std::string_view>(*args.target) : std::nullopt;
  auto parsed = registry::parse(args.key, target, args.value);
  if (!parsed) return std::unexpected(bad(std::move(parsed.error())));
  const registry::Entry& entry = *parsed->entry;

  const auto values = QARN_TRY(store.setting_values());
  if (values.restricted && registry::class_of(entry, parsed->change) == registry::SettingClass::AskFirst)
    return std::unexpected(ToolError(
        ToolError::Kind::Invalid,
        fmt::format("Restricted mode is on on this computer, so an assistant cannot ask to change {}. The person can "
                    "change it in Orvek under Settings.",
                    entry.label)));
  QARN_CHECK(check_against(parsed->change, values));

  // The target as the check left it: trimmed, and only for an entry that
  // takes one.
  std::optional<std::string> checked_target;
  if (entry.target != registry::Target::None) checked_target = std::string(qarn_support::trim(*args.target));
  const std::optional<std::string_view> trimmed =
      checked_target ? std::optional<std::string_view>(*checked_target) : std::nullopt;
  const store::NewSettingRequest request{std::string(entry.key), checked_target, parsed->value,
                                         old_value(*parsed, values, trimmed)};
  const auto made = QARN_TRY(store.request_setting(agent, request));

  return to_json(json{{"request_id", made.id},
                      {"state", made.state},
                      {"message", message_for(made)},
                      {"receipt",
                       {{"action_id", store::or_null(made.action_id)},
                        {"by", made.by},
                        {"key", made.key},
                        {"target", store::or_null(made.target)},
                        {"old_value", made.old_value},
                        {"new_value", made.new_value}}}});
}

}  // namespace

Result<void> check_against(const settings_registry::Change& change, const SettingValues& values) {
  using namespace registry;
  if (const auto* chosen = std::get_if<DefaultTemplate>(&change)) {
    const bool built_in = std::ranges::find(kBuiltInTemplates, chosen->id, &Phrase::id) != kBuiltInTemplates.end();
    if (!built_in && values.custom_template(chosen->id) == nullptr)
      return std::unexpected(not_found(
          "No template has that id. Use a built-in id or one of the custom templates settings_describe lists."));
  } else if (const auto* replaced = std::get_if<CustomTemplate>(&change)) {
    if (replaced->id && values.custom_template(*replaced->id) == nullptr)
      return std::unexpected(not_found("No custom template has that id. Leave id out to add a new one."));
  } else if (const auto* collection = std::get_if<DefaultCollection>(&change)) {
    if (values.collection(collection->name) == nullptr) return std::unexpected(not_found(kNoCollection));
  } else if (const auto* workdir = std::get_if<AssistantWorkdir>(&change)) {
    if (values.assistant(workdir->assistant) == nullptr) return std::unexpected(not_found(kNoAssistant));
  } else if (const auto* model = std::get_if<AssistantModel>(&change)) {
    if (values.assistant(model->assistant) == nullptr) return std::unexpected(not_found(kNoAssistant));
  } else if (const auto* effort = std::get_if<AssistantEffort>(&change)) {
    if (values.assistant(effort->assistant) == nullptr) return std::unexpected(not_found(kNoAssistant));
  } else if (const auto* filed = std::get_if<CollectionAssistant>(&change)) {
    if (values.collection(filed->collection) == nullptr) return std::unexpected(not_found(kNoCollection));
    if (filed->assistant && values.assistant(*filed->assistant) == nullptr)
      return std::unexpected(not_found(kNoAssistant));
  }
  return {};
}

std::string applied(std::string_view label, std::string_view new_value) {
  return fmt::format("Done: {} is now {}.", label, new_value);
}

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name, const json& arguments) {
  if (name == "settings_describe") return describe(store, agent, arguments);
  if (name == "settings_set") return set(store, agent, arguments);
  return std::unexpected(unknown(name));
}

}  // namespace qarn_mcp::tools::settings
