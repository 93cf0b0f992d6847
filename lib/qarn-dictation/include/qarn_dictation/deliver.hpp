// Putting a dictated text where the user is typing: pasted into the focused
// program, or only copied to the clipboard when pasting is not safe or not
// possible, with one short sentence for the user saying why. It runs on the
// controller's delivery thread, never on the main thread.
//
// The desktop itself (which program has the focus, whether a protected field
// or another program's keyboard grab is in the way, the held modifier keys,
// the clipboard and the synthetic Ctrl+V) is reached through `Desktop`, which
// the platform layer implements for X11; tests use a scripted one.
//
// A paste keeps the user's clipboard and puts it back afterwards. On X11 the
// focused program fetches the clipboard only when it handles Ctrl+V, so the
// put-back waits until our text was fetched (never before the delay, at the
// latest kLatestPutBack after the paste): putting it back earlier would paste
// the user's old clipboard, perhaps a password, instead of the dictation.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_dictation/settings.hpp"
#include "qarn_support/result.hpp"

namespace qarn_dictation::deliver {

// How a dictated text was used.
enum class Used { Paste, Copy, None };
// "paste", "copy" or "none": the history row's output.
std::string_view to_text(Used used);
// "Paste", "Copy" or "None": the log's name.
std::string_view debug_name(Used used);

inline constexpr std::string_view kNothingHeard = "Nothing was heard.";
inline constexpr std::string_view kAllowTyping = "To paste, allow Accessibility.";
inline constexpr std::string_view kPasswordField =
    "A password field has focus, so the text was copied instead of pasted.";
inline constexpr std::string_view kKeysHeld = "Keys were still held down, so the text was copied. Paste it yourself.";
inline constexpr std::string_view kClipboardTooLarge = "The clipboard was too large to keep, so it was not put back.";
inline constexpr std::string_view kPasteFailed =
    "The paste did not go through, so the text was copied. Paste it yourself.";
inline constexpr std::string_view kClipboardUnreachable = "The clipboard could not be reached.";

// A clipboard larger than this is not kept for the put-back.
inline constexpr std::size_t kSnapshotLimit = 67'108'864;
inline constexpr auto kPutBackDelay = std::chrono::milliseconds(500);
// Remote-desktop clients forward the clipboard on their own schedule.
inline constexpr auto kRemotePutBackDelay = std::chrono::milliseconds(2500);
// The put-back never waits longer than this for the target's fetch.
inline constexpr auto kLatestPutBack = std::chrono::seconds(4);
inline constexpr auto kModifierPoll = std::chrono::milliseconds(10);
inline constexpr auto kModifierWait = std::chrono::milliseconds(1500);

// What has the keyboard focus.
struct Focus {
  std::optional<std::string> app;        // the program's name
  std::optional<std::string> bundle_id;  // its class name on X11
  // Typed text would go to a protected field, or another program grabs the
  // keyboard.
  bool secure = false;
};

// The user's clipboard saved before a paste: items of (type, bytes) pairs in
// the clipboard's order. X11 has one item.
struct Snapshot {
  std::vector<std::vector<std::pair<std::string, std::string>>> items;
};

// The desktop as delivery needs it. Every call may come from any thread.
class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual Focus focus() = 0;
  // Whether this program may type into others (false on Wayland).
  virtual bool trusted() = 0;
  // Shift, Control, Alt or Super held down now.
  virtual bool modifiers_down() = 0;
  // Puts the text on the clipboard, with the markers that keep clipboard
  // managers from recording it when `mark` is set; the clipboard's new
  // change count.
  virtual qarn_support::Result<std::uint64_t, std::string> set_text(std::string_view text, bool mark) = 0;
  // The clipboard's contents; an error when they pass `limit` bytes.
  virtual qarn_support::Result<Snapshot, std::string> read_clipboard(std::size_t limit) = 0;
  // Puts saved contents back unless the change count moved away from
  // `expected`: false when it did.
  virtual qarn_support::Result<bool, std::string> put_back(const Snapshot& saved,
                                                           std::optional<std::uint64_t> expected) = 0;
  // Types Ctrl+V into the focused program.
  virtual qarn_support::Result<void, std::string> press_paste() = 0;
  // Waits until a program fetched the clipboard contents of `change`, at
  // most `limit`; true when it did.
  virtual bool wait_fetched(std::uint64_t change, std::chrono::milliseconds limit) = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// A clipboard put-back that runs at most once.
class PutBack {
 public:
  explicit PutBack(std::function<void()> job) : job_(std::move(job)) {}
  // Runs the job unless it already ran.
  void run();

 private:
  std::mutex mutex_;
  std::function<void()> job_;
};

struct Delivery {
  std::optional<std::string> app;
  // The put-back a paste scheduled; dropping it neither cancels nor waits.
  std::shared_ptr<PutBack> restore;
  std::optional<std::string_view> message;
  Used used = Used::None;
};

// Pastes or copies the text (`output` as the controller decided it) and
// never fails as a whole: every problem ends in a Delivery with a message.
Delivery deliver(const std::shared_ptr<Desktop>& desktop, std::string_view text, settings::Output output,
                 bool restore_clipboard);

// The text on the clipboard without markers: its change count.
qarn_support::Result<std::uint64_t, std::string> copy_text(Desktop& desktop, std::string_view text);

// Runs the pending put-back now, if any: at the start of every delivery and
// when the program exits.
void flush_restore();

// True for a remote-desktop client, by name or class (ASCII case ignored).
bool is_remote_client(const std::optional<std::string>& app, const std::optional<std::string>& bundle_id);

}  // namespace qarn_dictation::deliver
