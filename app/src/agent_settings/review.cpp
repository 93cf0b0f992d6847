// The views of setting requests the person reviews, and the list command's
// body. Values come from the registry's check of the stored value and from a
// lookup of current values; the row's `old_value` stands in when the lookup
// has none.
#include "corvane/agent_settings/review.hpp"

#include "qarn_mcp/settings/display.hpp"

namespace corvane::agent_settings {
namespace {

namespace registry = qarn_mcp::settings_registry;
using nlohmann::json;

constexpr std::string_view kTemplateKey = "summaries.template";
constexpr std::string_view kDefaultTemplateKey = "summaries.default_template";
constexpr std::string_view kCustomPrefix = "custom-";

// JSON text as a value; none when absent, unreadable or null.
std::optional<json> stored_json(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  json value = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || value.is_null()) return std::nullopt;
  return value;
}

std::optional<std::string> string_member(const json& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

const json* object_member(const std::optional<json>& object, std::string_view name) {
  if (!object || !object->is_object()) return nullptr;
  auto found = object->find(name);
  return found == object->end() || !found->is_object() ? nullptr : &*found;
}

// The id of a custom template a default-template value names.
bool names_custom_template(std::string_view id) {
  return id.size() >= kCustomPrefix.size() && id.starts_with(kCustomPrefix);
}

const registry::Entry& template_entry() { return *registry::entry(kTemplateKey); }

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The view's fields that come from the row alone.
SettingRequestView from_row(const Row& row) {
  SettingRequestView view;
  view.id = row.id;
  view.agent = row.agent;
  view.key = row.key;
  view.target = row.target;
  view.created_at = row.created_at;
  view.expires_at = row.expires_at;
  view.state = row.state;
  view.note = row.note;
  return view;
}

// Text members agree when both are the same text or neither is text.
bool same_member(const json& a, const json& b, std::string_view name) {
  auto left = string_member(a, name);
  auto right = string_member(b, name);
  return left == right;
}

}  // namespace

nlohmann::ordered_json to_value(const SettingRequestView& view) {
  auto or_null = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  return {
      {"id", view.id},
      {"agent", view.agent},
      {"key", view.key},
      {"label", view.label},
      {"target", or_null(view.target)},
      {"meaning", view.meaning},
      {"currentText", view.current_text},
      {"newText", view.new_text},
      {"exactValue", view.exact_value},
      {"replaces", or_null(view.replaces)},
      {"currentExact", or_null(view.current_exact)},
      {"syncsNote", or_null(view.syncs_note)},
      {"createdAt", view.created_at},
      {"expiresAt", view.expires_at},
      {"state", view.state},
      {"note", or_null(view.note)},
  };
}

Lookup lookup_in(std::optional<qarn_mcp::store::SettingValues> snapshot) {
  auto held = std::make_shared<const std::optional<qarn_mcp::store::SettingValues>>(std::move(snapshot));
  return [held](const registry::Entry& entry, std::optional<std::string_view> target) -> std::optional<json> {
    if (!*held) return std::nullopt;
    return (*held)->current(entry, target);
  };
}

qarn_support::Result<registry::Parsed, std::string> parse_row(const Row& row) {
  const json value = json::parse(row.value, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(std::string(kNoSuchSetting));
  return registry::parse(row.key, view_of(row.target), value);
}

std::string exact_value(const registry::Entry& entry, const json& value) {
  if (value.is_null() || value.is_boolean()) return registry::display(entry, value);
  if (value.is_number()) return value.dump();
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string joined;
    bool first = true;
    for (const auto& item : value) {
      if (!first) joined += ", ";
      first = false;
      joined += item.is_string() ? item.get<std::string>() : item.dump();
    }
    return joined;
  }
  return string_member(value, "name").value_or("") + "\n\n" + string_member(value, "instructions").value_or("");
}

Answered<SettingRequestView> checked_view(const Row& row, const Lookup& lookup) {
  auto parsed = parse_row(row);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const registry::Entry& entry = *parsed->entry;
  const json& new_value = parsed->value;
  const std::optional<json> old = stored_json(row.old_value);

  const bool is_template = row.key == kTemplateKey;
  const std::optional<std::string> template_id = is_template ? string_member(new_value, "id") : std::nullopt;
  std::optional<json> current =
      lookup(entry, template_id ? std::optional<std::string_view>(*template_id) : view_of(row.target));
  if (!current) current = old;

  SettingRequestView view = from_row(row);
  view.label = entry.label;
  view.meaning = entry.description;
  if (is_template && !template_id) {
    view.current_text = kAddsTemplate;
  } else if (is_template && !(current && current->is_object())) {
    view.current_text = kTemplateGone;
  } else if (is_template) {
    view.current_text = registry::display(entry, *current);
    view.replaces = string_member(*current, "name");
    view.current_exact = exact_value(entry, *current);
  } else {
    view.current_text = current ? registry::display(entry, *current) : std::string(kNotKnown);
  }

  if (row.key == kDefaultTemplateKey && new_value.is_string() && names_custom_template(new_value.get<std::string>())) {
    const registry::Entry& templates = template_entry();
    std::optional<json> found = lookup(templates, new_value.get<std::string>());
    if (!(found && found->is_object())) {
      const json* pinned = object_member(old, "template");
      found = pinned ? std::optional<json>(*pinned) : std::nullopt;
    }
    view.new_text = found ? registry::display(templates, *found) : std::string(kTemplateGone);
    view.exact_value = found ? exact_value(templates, *found) : std::string(kTemplateGone);
  } else {
    view.new_text = registry::display(entry, new_value);
    view.exact_value = exact_value(entry, new_value);
  }
  if (registry::syncs(entry)) view.syncs_note = std::string(kSyncsNote);
  return view;
}

SettingRequestView bare_view(const Row& row) {
  SettingRequestView view = from_row(row);
  if (const auto* entry = registry::entry(row.key)) {
    view.label = entry->label;
    view.meaning = entry->description;
  } else {
    view.label = kGoneLabel;
  }
  return view;
}

bool still_as_pinned(const Row& row, const registry::Change& change, const Lookup& lookup) {
  std::string id;
  bool whole_value = false;
  if (const auto* custom = std::get_if<registry::CustomTemplate>(&change); custom && custom->id) {
    id = *custom->id;
    whole_value = true;
  } else if (const auto* chosen = std::get_if<registry::DefaultTemplate>(&change);
             chosen && names_custom_template(chosen->id)) {
    id = chosen->id;
  } else {
    return true;
  }
  const std::optional<json> old = stored_json(row.old_value);
  const json* pinned = whole_value ? (old && old->is_object() ? &*old : nullptr) : object_member(old, "template");
  const std::optional<json> current = lookup(template_entry(), id);
  if (pinned == nullptr || !(current && current->is_object())) return false;
  if (string_member(*current, "id") != id) return false;
  return same_member(*pinned, *current, "id") && same_member(*pinned, *current, "name") &&
         same_member(*pinned, *current, "instructions");
}

Answered<std::vector<SettingRequestView>> list_open(const qarn_core::Db& db, std::int64_t now, const Lookup& lookup) {
  auto rows = read_rows(db, RowsBy::State, kPending);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<SettingRequestView> views;
  for (const Row& row : *rows) {
    if (row.expires_at < now) continue;
    auto view = checked_view(row, lookup);
    if (view) {
      views.push_back(std::move(*view));
      continue;
    }
    auto failed = transition(db, row.id, kPending, kFailed, now, view.error());
    if (!failed) return std::unexpected(std::move(failed.error()));
  }
  return views;
}

Answered<SettingRequestView> after(const qarn_core::Db& db, std::string_view id, const Lookup& lookup) {
  auto rows = read_rows(db, RowsBy::Id, id);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (rows->empty()) return std::unexpected(std::string(kNoLongerWaiting));
  auto view = checked_view(rows->front(), lookup);
  if (view) return std::move(*view);
  return bare_view(rows->front());
}

}  // namespace corvane::agent_settings
