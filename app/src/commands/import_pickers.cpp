// The page's file pickers for recordings to import. A panel is shown on the
// main thread and waited for by the thread that asked for it, so each pick
// waits on a "file-picker" thread of its own; the command's task awaits that
// thread's one result without holding a thread of the run time or of the
// blocking pool while the person browses.
#include <functional>
#include <memory>
#include <system_error>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "corvane/commands/import.hpp"
#include "corvane/mac_dialog.hpp"
#include "dto_json.hpp"
#include "import_private.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::commands::import {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kPickerThread = "file-picker";

mac_dialog::Open request(std::string title, mac_dialog::Pick pick) {
  const std::vector<std::string> extensions(kAudioExtensions.begin(), kAudioExtensions.end());
  return mac_dialog::Open{.title = std::move(title),
                          .types = mac_dialog::file_types(extensions),
                          .prompt = std::string("Import"),
                          .can_create_folders = false,
                          .pick = pick};
}

Answered<std::vector<std::string>> show(App& app, mac_dialog::Open open) {
  auto chosen = mac_dialog::open(app, std::move(open));
  if (!chosen) {
    qarn_log::error(kTarget, "file picker: {}", chosen.error().text());
    return std::unexpected(std::string(kPickerFailed));
  }
  return std::move(*chosen);
}

// The picker thread's end of a one-shot channel: the first `send` delivers;
// dropped unsent (the thread did not start, or ended without a result), it
// delivers none, so the waiting command always hears back.
template <class T>
class PickSender {
 public:
  using Deliver = std::function<void(std::optional<T>)>;
  explicit PickSender(Deliver deliver) : deliver_(std::move(deliver)) {}
  PickSender(const PickSender&) = delete;
  PickSender& operator=(const PickSender&) = delete;
  ~PickSender() {
    if (deliver_) deliver_(std::nullopt);
  }
  void send(T value) {
    if (auto deliver = std::exchange(deliver_, nullptr)) deliver(std::move(value));
  }

 private:
  Deliver deliver_;
};

// Runs `pick` on a new "file-picker" thread and completes with its result
// on the caller's executor; none when the thread gave no result.
template <class T, class Token>
auto async_pick(std::function<T()> pick, Token&& token) {
  return asio::async_initiate<Token, void(std::optional<T>)>(
      [](auto handler, std::function<T()> pick) {
        auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
        auto sender = std::make_shared<PickSender<T>>([home, waiting](std::optional<T> result) {
          asio::post(home, [waiting, result = std::move(result)]() mutable { (*waiting)(std::move(result)); });
        });
        try {
          qarn_log::spawn_named(std::string(kPickerThread), [sender, pick = std::move(pick)]() mutable {
            sender->send(pick());
          }).detach();
        } catch (const std::system_error& e) {
          qarn_log::error(kTarget, "file picker thread: {}", e.what());
        }
      },
      token, std::move(pick));
}

template <class T>
qarn_core::Awaitable<Answered<T>> on_picker_thread(std::function<Answered<T>()> pick) {
  auto picked = co_await async_pick<Answered<T>>(std::move(pick), asio::use_awaitable);
  if (!picked) co_return std::unexpected(std::string(kPickerFailed));
  co_return std::move(*picked);
}

qarn_core::Awaitable<Reply> pick_audio_file(Call call) {
  std::function<Answered<std::optional<std::string>>()> pick = [&app = call.app()] { return picker::pick(app); };
  auto picking = on_picker_thread(std::move(pick));
  auto picked = co_await std::move(picking);
  if (!picked) co_return std::unexpected(std::move(picked.error()));
  co_return *picked ? json_string(**picked) : json_null();
}

qarn_core::Awaitable<Reply> pick_audio_files(Call call) {
  std::function<Answered<std::vector<std::string>>()> pick = [&app = call.app()] { return picker::pick_many(app); };
  auto picking = on_picker_thread(std::move(pick));
  auto picked = co_await std::move(picking);
  if (!picked) co_return std::unexpected(std::move(picked.error()));
  co_return dto::dump(nlohmann::ordered_json(*picked));
}

}  // namespace

std::vector<Command> picker_commands() {
  return {
      {.name = "pick_audio_file", .mode = Mode::Async, .async = pick_audio_file},
      {.name = "pick_audio_files", .mode = Mode::Async, .async = pick_audio_files},
  };
}

namespace picker {

Answered<std::optional<std::string>> pick(App& app) {
  auto chosen = show(app, request("Import a recording", mac_dialog::Pick::One));
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  if (chosen->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(chosen->front()));
}

Answered<std::vector<std::string>> pick_many(App& app) {
  return show(app, request("Import recordings", mac_dialog::Pick::Many));
}

}  // namespace picker
}  // namespace corvane::commands::import
