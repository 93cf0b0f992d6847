// Call detection as far as the page, the tray and the shortcuts reach it:
// the detection service registered without its worker, over the scripted
// recorder and a library of the test's own, with the page's commands run
// through the real command table.
#pragma once

#include <stdlib.h>

#include <future>
#include <nlohmann/json.hpp>

#include "corvane/bridge/bridge.hpp"
#include "corvane/detect/service.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/db/db.hpp"
#include "recorder_test_support.hpp"

namespace corvane::testing {

class DetectShell : public RecorderShell {
 public:
  DetectShell() {
    // The login rule runs after changes: it must meet a folder of the test's.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_config_ = old;
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    auto shared = app.states().get<state::AppState>();
    shared->settings_cell = std::make_shared<state::SharedSettings>();
    shared->settings_cell->value.work_pc_mode = false;
    auto db = qarn_core::Db::open(dir.path() / "corvane.db");
    if (db) shared->db = std::make_shared<qarn_core::Db>(std::move(*db));
  }
  ~DetectShell() {
    if (saved_config_) ::setenv("XDG_CONFIG_HOME", saved_config_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }

  // Registers the service, as detection's start-up does.
  std::shared_ptr<detect::service::DetectService> start_detection(
      detect::service::Inner inner = detect::service::Inner()) {
    auto service = std::make_shared<detect::service::DetectService>(settings_file(), std::move(inner));
    app.states().manage(service);
    return service;
  }
  std::filesystem::path settings_file() const { return dir.path() / "detect.json"; }

  void restricted(bool on) {
    auto shared = app.states().get<state::AppState>();
    std::lock_guard lock(shared->settings_cell->mutex);
    shared->settings_cell->value.work_pc_mode = on;
  }

  // A recording of a meeting the library holds; the service hears of it as
  // from the recorder's status hook.
  std::string start_recording() {
    auto started = rig.rec->start_tracked(recorder::Source::unknown);
    const std::string id = started.text;
    sql("INSERT INTO meetings (id, started_at, source, origin_device, status) VALUES ('" + id +
        "', 1, 'unknown', 'd', 'recording')");
    detect::service::on_recorder_change(app, rig.rec->status());
    return id;
  }
  void stop_recording() {
    (void)rig.rec->stop();
    rig.rec->wait_idle(std::chrono::seconds(5));
    detect::service::on_recorder_change(app, rig.rec->status());
  }

  void sql(const std::string& script) {
    auto shared = app.states().get<state::AppState>();
    (void)shared->db->with_conn([&](qarn_core::Conn& conn) { return conn.exec_script(script); });
  }

  // Runs a page command through the real table: {"ok":..., "value"|"error":...}.
  nlohmann::json call(std::string_view name, std::string_view args = "{}") {
    static const commands::Dispatcher dispatcher(commands::command_table());
    std::promise<commands::Answer> answered;
    auto answer = answered.get_future();
    if (!dispatcher.dispatch(app, name, args, [&](commands::Answer a) { answered.set_value(std::move(a)); }))
      return nullptr;
    const commands::Answer got = answer.get();
    auto value = nlohmann::json::parse(got.json);
    return got.ok ? nlohmann::json{{"ok", true}, {"value", value}} : nlohmann::json{{"ok", false}, {"error", value}};
  }
  // The error sentence of a refused command ("" when it answered).
  std::string refusal(std::string_view name, std::string_view args = "{}") {
    auto answer = call(name, args);
    return answer.value("ok", true) ? std::string() : answer["error"].get<std::string>();
  }

  // The payloads of the events called `name`.
  std::vector<std::string> sent(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [event, payload] : app.events())
      if (event == name) out.push_back(payload);
    return out;
  }

  TempDir dir;

 private:
  std::optional<std::string> saved_config_;
};

}  // namespace corvane::testing
