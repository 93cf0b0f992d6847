// The page's pickers of what to import: recordings, and a folder for the
// folder import. A panel is shown on the main thread and waited for by the
// thread that asked for it, so each pick waits on a thread of its own
// ("file-picker", "folder-picker"); the command's task awaits that thread's
// one result without holding a thread of the run time or of the blocking
// pool while the person browses.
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

// A picker thread's name and the word its log lines begin with.
struct PickerThread {
  std::string_view name;
  std::string_view log_word;
};
constexpr PickerThread kFilePicker{"file-picker", "file picker"};
constexpr PickerThread kFolderPicker{"folder-picker", "folder picker"};

mac_dialog::Open request(std::string title, mac_dialog::Pick pick) {
  const std::vector<std::string> extensions(kAudioExtensions.begin(), kAudioExtensions.end());
  return mac_dialog::Open{.title = std::move(title),
                          .types = mac_dialog::file_types(extensions),
                          .prompt = std::string("Import"),
                          .can_create_folders = false,
                          .pick = pick};
}

Answered<std::vector<std::string>> show(App& app, mac_dialog::Open open, PickerThread thread = kFilePicker) {
  auto chosen = mac_dialog::open(app, std::move(open));
  if (!chosen) {
    qarn_log::error(kTarget, "{}: {}", thread.log_word, chosen.error().text());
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

// Runs `pick` on a new picker thread and completes with its result on the
// caller's executor; none when the thread gave no result.
template <class T, class Token>
auto async_pick(std::function<T()> pick, PickerThread thread, Token&& token) {
  return asio::async_initiate<Token, void(std::optional<T>)>(
      [thread](auto handler, std::function<T()> pick) {
        auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
        auto sender = std::make_shared<PickSender<T>>([home, waiting](std::optional<T> result) {
          asio::post(home, [waiting, result = std::move(result)]() mutable { (*waiting)(std::move(result)); });
        });
        try {
          qarn_log::spawn_named(std::string(thread.name), [sender, pick = std::move(pick)]() mutable {
            sender->send(pick());
          }).detach();
        } catch (const std::system_error& e) {
          qarn_log::error(kTarget, "{} thread: {}", thread.log_word, e.what());
        }
      },
      token, std::move(pick));
}

template <class T>
qarn_core::Awaitable<Answered<T>> on_picker_thread(std::function<Answered<T>()> pick,
                                                   PickerThread thread = kFilePicker) {
  auto picked = co_await async_pick<Answered<T>>(std::move(pick), thread, asio::use_awaitable);
  if (!picked) co_return std::unexpected(std::string(kPickerFailed));
  co_return std::move(*picked);
}

// The first chosen path, none when cancelled; later ones are dropped.
Answered<std::optional<std::string>> first_of(Answered<std::vector<std::string>> chosen) {
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  if (chosen->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(chosen->front()));
}

// A one-path picker as a command: the path as text, or null when cancelled.
qarn_core::Awaitable<Reply> answer_one(std::function<Answered<std::optional<std::string>>()> pick,
                                       PickerThread thread) {
  auto picking = on_picker_thread(std::move(pick), thread);
  auto picked = co_await std::move(picking);
  if (!picked) co_return std::unexpected(std::move(picked.error()));
  co_return *picked ? json_string(**picked) : json_null();
}

qarn_core::Awaitable<Reply> pick_audio_file(Call call) {
  std::function<Answered<std::optional<std::string>>()> pick = [&app = call.app()] { return picker::pick(app); };
  auto answering = answer_one(std::move(pick), kFilePicker);
  co_return co_await std::move(answering);
}

qarn_core::Awaitable<Reply> pick_audio_files(Call call) {
  std::function<Answered<std::vector<std::string>>()> pick = [&app = call.app()] { return picker::pick_many(app); };
  auto picking = on_picker_thread(std::move(pick));
  auto picked = co_await std::move(picking);
  if (!picked) co_return std::unexpected(std::move(picked.error()));
  co_return dto::dump(nlohmann::ordered_json(*picked));
}

qarn_core::Awaitable<Reply> import_pick_folder(Call call) {
  std::function<Answered<std::optional<std::string>>()> pick = [&app = call.app()] {
    return first_of(show(app, mac_dialog::Open::folder("Choose a folder to import", false), kFolderPicker));
  };
  auto answering = answer_one(std::move(pick), kFolderPicker);
  co_return co_await std::move(answering);
}

}  // namespace

std::vector<Command> picker_commands() {
  return {
      {.name = "pick_audio_file", .mode = Mode::Async, .async = pick_audio_file},
      {.name = "pick_audio_files", .mode = Mode::Async, .async = pick_audio_files},
      {.name = "import_pick_folder", .mode = Mode::Async, .async = import_pick_folder},
  };
}

namespace picker {

Answered<std::optional<std::string>> pick(App& app) {
  return first_of(show(app, request("Import a recording", mac_dialog::Pick::One)));
}

Answered<std::vector<std::string>> pick_many(App& app) {
  return show(app, request("Import recordings", mac_dialog::Pick::Many));
}

}  // namespace picker
}  // namespace corvane::commands::import
