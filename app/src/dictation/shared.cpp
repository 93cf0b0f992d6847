// The one object through which every part of dictation meets.
#include "corvane/dictation/shared.hpp"

#include <nlohmann/json.hpp>
#include <thread>

#include "corvane/shell/events.hpp"
#include "qarn_core/models/choices.hpp"
#include "qarn_log/log.hpp"

namespace corvane::dictation {

using qarn_dictation::deliver::Used;

std::string_view to_text(Phase phase) {
  switch (phase) {
    case Phase::Idle: return "idle";
    case Phase::Listening: return "listening";
    case Phase::Transcribing: return "transcribing";
    case Phase::Done: return "done";
    case Phase::Error: return "error";
    case Phase::Cancelled: break;
  }
  return "cancelled";
}

std::string to_json(const StatePayload& payload) {
  // An ordered object keeps the keys in the order the page documents.
  nlohmann::ordered_json out;
  out["seq"] = payload.seq;
  out["phase"] = to_text(payload.phase);
  out["level"] = static_cast<double>(payload.level);
  out["elapsedMs"] = payload.elapsed_ms;
  out["preview"] = payload.preview ? nlohmann::ordered_json(*payload.preview) : nlohmann::ordered_json(nullptr);
  out["message"] = payload.message ? nlohmann::ordered_json(*payload.message) : nlohmann::ordered_json(nullptr);
  out["output"] = payload.output == Used::None
                      ? nlohmann::ordered_json(nullptr)
                      : nlohmann::ordered_json(qarn_dictation::deliver::to_text(payload.output));
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Shared::Shared(App& app, std::filesystem::path settings_path, std::filesystem::path data_dir,
               qarn_dictation::warm::WarmEngine warm, std::shared_ptr<std::mutex> model_mutex,
               std::shared_ptr<std::string> model, qarn_dictation::settings::DictationSettings settings,
               std::shared_ptr<controller::Channel> sender, boost::asio::any_io_executor executor)
    : app(app),
      settings_path(std::move(settings_path)),
      data_dir(std::move(data_dir)),
      models_dir(this->data_dir / "models"),
      warm(std::move(warm)),
      model_mutex(std::move(model_mutex)),
      model(std::move(model)),
      settings_value(std::move(settings)),
      sender(std::move(sender)),
      pause_sleep([](std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }),
      fetch_lock(executor) {}

void Shared::send(controller::Msg msg) {
  std::lock_guard lock(sender_mutex);
  if (sender) (void)sender->send(std::move(msg));
}

qarn_dictation::settings::DictationSettings Shared::settings() const {
  std::lock_guard lock(settings_mutex);
  return settings_value;
}

void Shared::emit(StatePayload payload) {
  payload.seq = seq.fetch_add(1) + 1;
  {
    std::lock_guard lock(last_mutex);
    last = payload;
  }
  const std::string text = to_json(payload);
  events::deliver(app, kStateEvent, text);
  if (auto sent = app.emit(kStateEvent, text); !sent) qarn_log::debug(kTarget, "emit {}: {}", kStateEvent, sent.error());
}

StatePayload Shared::last_state() const {
  std::lock_guard lock(last_mutex);
  return last;
}

std::string Shared::model_id() const {
  std::lock_guard lock(*model_mutex);
  return *model;
}

std::vector<std::string> Shared::missing_models() const {
  return missing_of(models_dir, {model_id(), std::string(kVadModel)});
}

bool Shared::model_ready() const { return missing_models().empty(); }

std::vector<std::string> missing_of(const std::filesystem::path& models_dir, const std::vector<std::string>& ids) {
  std::vector<std::string> missing;
  for (const auto& id : ids)
    if (!qarn_core::models::choices::installed(models_dir, id)) missing.push_back(id);
  return missing;
}

}  // namespace corvane::dictation
