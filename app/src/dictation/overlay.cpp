// The dictation pill: a small window near the bottom of the monitor under the pointer, shown while a take records
// and is transcribed.
#include "corvane/dictation/overlay.hpp"

#include <nlohmann/json.hpp>

#include "corvane/dictation/shared.hpp"
#include "corvane/shell/events.hpp"

namespace corvane::dictation::overlay {

namespace {

std::string headline_for(std::string_view phase, std::string_view output) {
  if (phase == to_text(Phase::Listening)) return "Listening";
  if (phase == to_text(Phase::Transcribing)) return "Transcribing";
  if (phase == to_text(Phase::Error)) return "Dictation failed";
  if (phase == to_text(Phase::Cancelled)) return "Cancelled";
  if (output == qarn_dictation::deliver::to_text(qarn_dictation::deliver::Used::Paste)) return "Pasted";
  if (output == qarn_dictation::deliver::to_text(qarn_dictation::deliver::Used::Copy)) return "Copied";
  return "Done";
}

// "paste", "copy", or empty when the state names no output.
std::string output_word(const nlohmann::json& state) {
  const auto output = state.find("output");
  return output != state.end() && output->is_string() ? output->get<std::string>() : std::string();
}

}  // namespace

Point place(int x, int y, int width, int height) {
  return Point{x + (width - kWidth) / 2, y + height - (kBottomGap + kHeight)};
}

Pill pill_for(std::string_view state_json) {
  const auto state = nlohmann::json::parse(state_json, nullptr, /*allow_exceptions=*/false);
  if (!state.is_object() || !state.contains("phase") || !state["phase"].is_string()) return {};
  const std::string phase = state["phase"].get<std::string>();
  if (phase == to_text(Phase::Idle)) return {};
  Pill pill{.shown = true, .phase = phase, .headline = headline_for(phase, output_word(state))};
  if (auto message = state.find("message"); message != state.end() && message->is_string())
    pill.message = message->get<std::string>();
  if (phase == to_text(Phase::Listening)) {
    const auto level = state.find("level");
    const float value = level != state.end() && level->is_number() ? level->get<float>() : 0.0f;
    pill.level = value > 1.0f ? 1.0f : value < 0.0f ? 0.0f : value;
  }
  return pill;
}

qarn_support::Result<void, std::string> create(App& app) {
  auto layer = app.states().get<OverlayLayer>();
  if (!layer) return std::unexpected(std::string("this desktop has no overlay window"));
  if (auto made = layer->create(); !made) return made;
  events::listen(app, kStateEvent, [layer](std::string_view payload) { layer->draw(pill_for(payload)); });
  return {};
}

void show(App& app) {
  if (auto layer = app.states().get<OverlayLayer>()) layer->show();
}

void hide(App& app) {
  if (auto layer = app.states().get<OverlayLayer>()) layer->hide();
}

}  // namespace corvane::dictation::overlay
