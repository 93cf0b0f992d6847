// The updater's status and the small steps every part of the service shares:
// the last sentence, failure reports, the held version, removing downloads.
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include "corvane/updater/service.hpp"
#include "corvane/updater/update_site.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"

namespace corvane::updater {
namespace {

constexpr std::string_view kStatusLogTarget = "corvane::updater";

}  // namespace

std::string clause(std::string_view sentence) {
  sentence = qarn_support::trim(sentence);
  while (!sentence.empty() && sentence.back() == '.') sentence.remove_suffix(1);
  if (sentence.empty() || sentence.starts_with("SHA")) return std::string(sentence);
  std::int32_t at = 0;
  UChar32 letter = 0;
  U8_NEXT(sentence.data(), at, static_cast<std::int32_t>(sentence.size()), letter);
  if (letter < 0 || !u_isupper(letter)) return std::string(sentence);
  std::string lowered;
  icu::UnicodeString(letter).toLower().toUTF8String(lowered);
  return lowered + std::string(sentence.substr(static_cast<std::size_t>(at)));
}

void remove_staged(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return;
  std::error_code error;
  std::filesystem::remove_all(*folder, error);
  if (error && error != std::errc::no_such_file_or_directory)
    qarn_log::log(qarn_log::Level::Warn, kStatusLogTarget, "update: cannot delete {}: {}", folder->string(),
                  error.message());
}

void discard(std::optional<check::Ready> ready) {
  if (!ready) return;
  const auto folder = ready->app.parent_path();
  ready.reset();
  remove_staged(folder);
}

void save_held(const std::filesystem::path& state_file, const std::optional<check::Version>& version) {
  std::optional<std::string> text;
  if (version) text = qarn_core::update::to_text(*version);
  auto state = qarn_core::update::UpdateState::load(state_file);
  if (state.held == text) return;
  state.held = text;
  if (auto saved = state.save(state_file); !saved)
    qarn_log::log(qarn_log::Level::Warn, kStatusLogTarget, "update: cannot save {}: {}", state_file.string(),
                  saved.error().message());
}

std::pair<std::optional<check::Ready>, bool> Status::drop_for_website(const check::Version& version) {
  asked = false;
  attention.reset();
  std::optional<check::Ready> taken = std::move(ready);
  ready.reset();
  const bool notify = notified != version;
  if (notify) notified = version;
  return {std::move(taken), notify};
}

Updater::Updater(std::filesystem::path data_dir, check::Version running, UpdaterOutside outside)
    : data_dir_(std::move(data_dir)), running_(std::move(running)), outside_(std::move(outside)) {}

std::filesystem::path Updater::state_file() const { return data_dir_ / qarn_core::update::kUpdateStateFile; }
std::filesystem::path Updater::updates_folder() const { return data_dir_ / kUpdatesFolder; }

void Updater::set_last(std::string sentence, bool ok) {
  const auto now = outside_.now_ms();
  std::lock_guard lock(status_mutex_);
  status_.last_check = std::move(sentence);
  status_.last_check_at = now;
  status_.last_ok = ok;
}

void Updater::report_failure(const std::string& sentence) {
  qarn_log::log(qarn_log::Level::Warn, kStatusLogTarget, "update: {}", sentence);
  {
    std::lock_guard lock(status_mutex_);
    if (status_.last_failure == sentence) return;
    status_.last_failure = sentence;
  }
  outside_.warn_at_start(sentence);
  outside_.emit_error(sentence);
}

bool Updater::drop_web_copy_and_tell(bool restricted) {
  std::optional<check::Ready> taken;
  bool notify = false;
  {
    std::lock_guard lock(status_mutex_);
    if (!restricted || !status_.ready) return false;
    std::tie(taken, notify) = status_.drop_for_website(status_.ready->feed.version);
  }
  const auto version = taken->feed.version;
  discard(std::move(taken));
  qarn_log::log(qarn_log::Level::Info, kStatusLogTarget,
                "update: {} was downloaded from the website and work-PC mode is on, so the copy was deleted",
                qarn_core::update::to_text(version));
  const auto text = qarn_core::update::notify_web_text(version);
  set_last(text, true);
  if (notify) outside_.notify(kNotificationTitle, text);
  return true;
}

bool Updater::ask_to_install() {
  std::lock_guard lock(status_mutex_);
  if (!status_.ready) return false;
  status_.asked = true;
  return true;
}

UpdateStatusView Updater::view() const {
  UpdateStatusView view;
  view.current_version = qarn_core::update::to_text(running_);
  view.web_source = true;
  std::lock_guard lock(status_mutex_);
  view.last_check = status_.last_check;
  if (status_.last_check) {
    view.last_check_at = status_.last_check_at;
    view.last_ok = status_.last_ok;
  }
  view.checking = status_.checking;
  if (status_.ready) view.ready_version = qarn_core::update::to_text(status_.ready->feed.version);
  view.attention = status_.attention;
  return view;
}

UpdateStatusView UpdateStatusView::starting() { return UpdateStatusView{.current_version = site::running_version()}; }

std::string UpdateStatusView::to_json() const {
  auto optional_text = [](const std::optional<std::string>& text) -> nlohmann::ordered_json {
    if (!text) return nullptr;
    return *text;
  };
  nlohmann::ordered_json out;
  out["currentVersion"] = current_version;
  out["feedDir"] = nullptr;
  out["lastCheckAt"] = last_check_at ? nlohmann::ordered_json(*last_check_at) : nlohmann::ordered_json(nullptr);
  out["lastCheck"] = optional_text(last_check);
  out["lastOk"] = last_ok;
  out["checking"] = checking;
  out["readyVersion"] = optional_text(ready_version);
  out["source"] = web_source ? nlohmann::ordered_json("web") : nlohmann::ordered_json(nullptr);
  if (attention) {
    nlohmann::ordered_json entry;
    entry["kind"] = attention->kind == Attention::Kind::CannotInstallHere ? "cannotInstallHere" : "needsApproval";
    entry["version"] = attention->version;
    entry["dmgUrl"] = optional_text(attention->dmg_url);
    out["attention"] = std::move(entry);
  } else {
    out["attention"] = nullptr;
  }
  return out.dump();
}

}  // namespace corvane::updater
