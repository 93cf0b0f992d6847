// The Mark-this-moment chord, Ctrl+Alt+Shift+M, grabbed through the shell's global shortcuts: a press anywhere on
// the desktop marks the running recording's current moment.
#include "corvane/detect/mark_hotkey.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "corvane/detect/marks.hpp"
#include "corvane/shell/events.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"
#include "qarn_support/blocking.hpp"

namespace corvane::detect::hotkey {

namespace shell = ::corvane::hotkey;

bool register_chord(App& app) {
  auto layer = app.states().get<shell::ShortcutLayer>();
  const auto shortcut = shell::parse(kMarkChord);
  qarn_support::Result<void, std::string> registered =
      std::unexpected(std::string("this desktop has no global shortcuts"));
  if (layer && shortcut) registered = layer->register_shortcut(*shortcut);
  if (registered) return true;
  qarn_log::warn(kTarget, "cannot register {}: {}", kMarkChord, registered.error());
  return false;
}

bool handle(App& app, const shell::Shortcut& shortcut, bool released) {
  if (shortcut != shell::parse(kMarkChord)) return false;
  if (released) return true;
  // Marking reads the recorder and writes the library: never on the thread
  // that delivers key events.
  boost::asio::post(qarn_support::blocking_pool(), [&app] {
    qarn_log::catch_panic("mark chord", [&] {
      auto mark = marks::mark_now(app, std::nullopt);
      if (mark) return;
      if (mark.error() == marks::kNothingRecording) {
        qarn_log::info(kTarget, "{} with nothing recording", kMarkChord);
        return;
      }
      events::emit_error(app, mark.error());
    });
  });
  return true;
}

}  // namespace corvane::detect::hotkey
