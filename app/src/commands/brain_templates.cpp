// The summary template commands and the operations behind them. The
// built-in check runs before the settings lock is taken: it depends only on
// the fixed built-in list. Every reply of a change is built from the
// settings that change saved, never from a second read.
#include "corvane/commands/brain_templates.hpp"

#include <algorithm>

#include "brain_call.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"

namespace corvane::commands::brain {
namespace {

namespace brain_settings = qarn_agent::brain::settings;
namespace templates = qarn_agent::brain::templates;
using brain_settings::BrainSettings;

bool is_builtin_template(std::string_view id) {
  return std::ranges::any_of(templates::builtin(), [&](const templates::Template& t) { return t.id == id; });
}

qarn_core::Awaitable<Reply> list_templates(Call call) {
  auto work = [](const qarn_core::Db&, const std::filesystem::path& data_dir) -> Reply {
    return to_json(all_templates(brain_settings::load(data_dir)));
  };
  co_return co_await on_library(call, std::move(work));
}

qarn_core::Awaitable<Reply> save_template(Call call) {
  auto input = call.record_arg<TemplateInput>("template");
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto work = [input = std::move(*input)](const qarn_core::Db&, const std::filesystem::path& data_dir) {
    return as_reply(save_template_in(data_dir, input));
  };
  co_return co_await on_library(call, std::move(work));
}

qarn_core::Awaitable<Reply> delete_template(Call call) {
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto work = [id = std::move(*id)](const qarn_core::Db&, const std::filesystem::path& data_dir) {
    return as_reply(delete_template_in(data_dir, id));
  };
  co_return co_await on_library(call, std::move(work));
}

qarn_core::Awaitable<Reply> get_default_template(Call call) {
  auto work = [](const qarn_core::Db&, const std::filesystem::path& data_dir) -> Reply {
    return json_string(default_template_in(data_dir));
  };
  co_return co_await on_library(call, std::move(work));
}

qarn_core::Awaitable<Reply> set_default_template(Call call) {
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto work = [id = std::move(*id)](const qarn_core::Db&, const std::filesystem::path& data_dir) -> Reply {
    auto chosen = set_default_template_in(data_dir, id);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    return json_string(*chosen);
  };
  co_return co_await on_library(call, std::move(work));
}

}  // namespace

Templates all_templates(const BrainSettings& settings) {
  auto all = templates::builtin();
  all.insert(all.end(), settings.custom_templates.begin(), settings.custom_templates.end());
  return all;
}

Answered<Templates> save_template_in(const std::filesystem::path& data_dir, const TemplateInput& input) {
  std::optional<std::string> id;
  if (input.id) id = std::string(qarn_support::trim(*input.id));
  if (id && is_builtin_template(*id)) return std::unexpected(std::string(kBuiltinNotChanged));
  std::optional<std::string> refusal;
  auto saved = brain_settings::update(data_dir, [&](BrainSettings& s) {
    refusal = brain_settings::change_saving_template(s, id, input.name, input.instructions);
  });
  if (!saved) return std::unexpected(brain_save_error(saved.error()));
  if (refusal) return std::unexpected(std::move(*refusal));
  return all_templates(*saved);
}

Answered<Templates> delete_template_in(const std::filesystem::path& data_dir, std::string_view id) {
  const auto trimmed = qarn_support::trim(id);
  if (is_builtin_template(trimmed)) return std::unexpected(std::string(kBuiltinNotDeleted));
  bool removed = false;
  auto saved = brain_settings::update(
      data_dir, [&](BrainSettings& s) { removed = brain_settings::change_deleting_template(s, trimmed); });
  if (!saved) return std::unexpected(brain_save_error(saved.error()));
  if (!removed) return std::unexpected(std::string(kTemplateGone));
  return all_templates(*saved);
}

std::string default_template_in(const std::filesystem::path& data_dir) {
  const auto settings = brain_settings::load(data_dir);
  if (auto found = find_template(settings, settings.default_template)) return std::move(found->id);
  return templates::builtin().front().id;
}

Answered<std::string> set_default_template_in(const std::filesystem::path& data_dir, std::string_view id) {
  const auto trimmed = qarn_support::trim(id);
  bool found = false;
  auto saved = brain_settings::update(
      data_dir, [&](BrainSettings& s) { found = brain_settings::change_default_template(s, trimmed); });
  if (!saved) return std::unexpected(brain_save_error(saved.error()));
  if (!found) return std::unexpected(std::string(kTemplateGone));
  return std::move(saved->default_template);
}

std::string brain_save_error(const qarn_core::Error& error) {
  qarn_log::error(kTarget, "brain.json: {}", error.log_text());
  return std::string(kTemplatesNotSaved);
}

std::vector<Command> template_commands() {
  return {
      {.name = "list_templates", .mode = commands::Mode::Async, .async = list_templates},
      {.name = "save_template", .mode = commands::Mode::Async, .async = save_template},
      {.name = "delete_template", .mode = commands::Mode::Async, .async = delete_template},
      {.name = "get_default_template", .mode = commands::Mode::Async, .async = get_default_template},
      {.name = "set_default_template", .mode = commands::Mode::Async, .async = set_default_template},
  };
}

}  // namespace corvane::commands::brain
