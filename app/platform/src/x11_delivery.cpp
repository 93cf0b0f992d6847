// Dictation's delivery on an X11 desktop. The focused program comes from
// _NET_ACTIVE_WINDOW (else the input focus), named by its WM_CLASS; another
// client's keyboard grab (a password prompt, a screen locker) counts as a
// protected field, found by trying a grab of our own, and so does a focused
// element whose accessibility role is password text. The paste is Ctrl+V
// through XTest, the held modifiers come from the XKB state. Each of these
// opens a display connection of its own, since Xlib connections are not
// shared across threads here.
//
// The clipboard is GTK's CLIPBOARD, used on the main thread only. Its change
// count is a counter of our own: raised by every text we set and by every
// owner change that is not ours. The focused program fetches our text only
// when it handles Ctrl+V, so each fetch is recorded and the put-back waits
// for it.

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "atspi_focus.hpp"
#include "desktop_layer_parts.hpp"
#include "qarn_dictation/deliver.hpp"
#include "qarn_dictation/permission.hpp"
#include "qarn_log/log.hpp"

// Last: Xlib's macros (None, Success, ...) would break the headers above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>
#include <unistd.h>

namespace corvane::platform {
namespace {

using qarn_dictation::deliver::Focus;
using qarn_dictation::deliver::Snapshot;

constexpr std::string_view kTarget = "corvane::platform::delivery";
// Clipboard managers leave entries carrying this type out of their history.
constexpr const char* kPasswordHint = "x-kde-passwordManagerHint";
constexpr const char* kTextTargets[] = {"UTF8_STRING", "TEXT", "STRING", "text/plain;charset=utf-8", "text/plain"};
// Targets that describe the selection instead of holding its contents.
constexpr std::string_view kMetaTargets[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE"};
// The main thread answers within this, or the clipboard counts as unreachable.
constexpr auto kMainThreadLimit = std::chrono::milliseconds(3000);
// The accessibility check's bus calls are limited to 150 ms; the main thread
// may first finish what it is doing.
constexpr auto kAccessibilityLimit = std::chrono::milliseconds(400);

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr open_display() { return DisplayPtr(XOpenDisplay(nullptr)); }

std::optional<Window> window_property(Display* display, Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return std::nullopt;
  if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) !=
      Success)
    return std::nullopt;
  std::optional<Window> out;
  if (data && count == 1 && format == 32) out = *reinterpret_cast<Window*>(data);
  if (data) XFree(data);
  if (out && *out == None) return std::nullopt;
  return out;
}

std::optional<long> pid_of(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom atom = XInternAtom(display, "_NET_WM_PID", True);
  if (atom == None) return std::nullopt;
  if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
      Success)
    return std::nullopt;
  std::optional<long> out;
  if (data && count == 1 && format == 32) out = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return out;
}

// The window and its ancestors up to the root, nearest first, until one
// carries a WM_CLASS.
void name_of(Display* display, Window window, Focus& focus, std::optional<long>& pid) {
  const Window root = DefaultRootWindow(display);
  for (int depth = 0; window != None && window != root && depth < 32; ++depth) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
      if (hint.res_class) focus.app = hint.res_class;
      if (hint.res_name) focus.bundle_id = hint.res_name;
      if (hint.res_class) XFree(hint.res_class);
      if (hint.res_name) XFree(hint.res_name);
      pid = pid_of(display, window);
      return;
    }
    Window parent = None, unused_root = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &unused_root, &parent, &children, &count)) return;
    if (children) XFree(children);
    window = parent;
  }
}

// True when another client holds a grab of the keyboard.
bool keyboard_grabbed_elsewhere(Display* display) {
  const int grabbed = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync,
                                    CurrentTime);
  if (grabbed == GrabSuccess) {
    XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    return false;
  }
  return grabbed == AlreadyGrabbed || grabbed == GrabFrozen;
}

class X11Delivery final : public qarn_dictation::deliver::Desktop,
                          public std::enable_shared_from_this<X11Delivery> {
 public:
  explicit X11Delivery(App& app) : app_(app) {}

  Focus focus() override {
    Focus focus;
    auto display = open_display();
    if (!display) return focus;
    Display* d = display.get();
    std::optional<Window> window = window_property(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
    if (!window) {
      Window focused = None;
      int revert = 0;
      XGetInputFocus(d, &focused, &revert);
      if (focused == PointerRoot) {
        Window root = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
        focused = child;
      }
      if (focused != None) window = focused;
    }
    std::optional<long> pid;
    if (window) name_of(d, *window, focus, pid);
    if (pid && *pid == static_cast<long>(::getpid()))
      qarn_log::debug(kTarget, "dictation: Orvek itself is the frontmost app");
    focus.secure = keyboard_grabbed_elsewhere(d);
    // Our own program answers the accessibility bus on the main thread,
    // which would be busy asking.
    if (!focus.secure && pid && *pid != static_cast<long>(::getpid())) {
      const long focused_pid = *pid;
      auto password = on_main<bool>([focused_pid]() -> qarn_support::Result<bool, std::string> {
        return focused_password_field(focused_pid);
      }, kAccessibilityLimit);
      focus.secure = password && *password;
    }
    return focus;
  }

  bool trusted() override {
    if (qarn_dictation::permission::accessibility_needed()) return false;
    return static_cast<bool>(open_display());
  }

  bool modifiers_down() override {
    auto display = open_display();
    if (!display) return false;
    XkbStateRec state{};
    if (XkbGetState(display.get(), XkbUseCoreKbd, &state) != Success) return false;
    return (state.base_mods & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask)) != 0;
  }

  qarn_support::Result<void, std::string> press_paste() override {
    auto display = open_display();
    if (!display) return std::unexpected(std::string("the X display could not be opened"));
    Display* d = display.get();
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(d, XK_v);
    if (control == 0 || v == 0) return std::unexpected(std::string("no key types Ctrl+V on this keyboard"));
    qarn_log::debug(kTarget, "dictation paste: Ctrl + key code {}", static_cast<int>(v));
    const bool sent = XTestFakeKeyEvent(d, control, True, CurrentTime) && XTestFakeKeyEvent(d, v, True, CurrentTime) &&
                      XTestFakeKeyEvent(d, v, False, CurrentTime) && XTestFakeKeyEvent(d, control, False, CurrentTime);
    XSync(d, False);
    if (!sent) return std::unexpected(std::string("XTestFakeKeyEvent failed"));
    return {};
  }

  qarn_support::Result<std::uint64_t, std::string> set_text(std::string_view text, bool mark) override {
    auto self = shared_from_this();
    return on_main<std::uint64_t>([self, text = std::string(text), mark]() -> qarn_support::Result<std::uint64_t, std::string> {
      Snapshot snapshot;
      std::vector<std::pair<std::string, std::string>> item;
      for (const char* target : kTextTargets) item.emplace_back(target, text);
      if (mark) item.emplace_back(kPasswordHint, "secret");
      snapshot.items.push_back(std::move(item));
      if (!self->own(snapshot.items.front())) return std::unexpected(std::string("the clipboard refused the text"));
      return self->change_;
    });
  }

  qarn_support::Result<Snapshot, std::string> read_clipboard(std::size_t limit) override {
    auto self = shared_from_this();
    return on_main<Snapshot>([self, limit]() -> qarn_support::Result<Snapshot, std::string> {
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      GdkAtom* targets = nullptr;
      gint count = 0;
      Snapshot snapshot;
      if (!gtk_clipboard_wait_for_targets(clipboard, &targets, &count)) return snapshot;  // empty
      std::vector<std::pair<std::string, std::string>> item;
      std::size_t total = 0;
      for (gint i = 0; i < count; ++i) {
        gchar* name = gdk_atom_name(targets[i]);
        const std::string type = name ? name : "";
        g_free(name);
        if (type.empty() || std::ranges::find(kMetaTargets, type) != std::end(kMetaTargets)) continue;
        GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, targets[i]);
        if (!data) continue;
        const gint length = gtk_selection_data_get_length(data);
        if (length >= 0) {
          total += static_cast<std::size_t>(length);
          if (total > limit) {
            gtk_selection_data_free(data);
            g_free(targets);
            return std::unexpected("the clipboard holds more than " + std::to_string(limit) + " bytes");
          }
          const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
          item.emplace_back(type, std::string(bytes ? bytes : "", static_cast<std::size_t>(length)));
        }
        gtk_selection_data_free(data);
      }
      g_free(targets);
      if (!item.empty()) snapshot.items.push_back(std::move(item));
      return snapshot;
    });
  }

  qarn_support::Result<bool, std::string> put_back(const Snapshot& saved,
                                                   std::optional<std::uint64_t> expected) override {
    auto self = shared_from_this();
    return on_main<bool>([self, saved, expected]() -> qarn_support::Result<bool, std::string> {
      if (expected && self->change_ != *expected) return false;
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      if (saved.items.empty()) {
        if (self->owned_) gtk_clipboard_clear(clipboard);
        return true;
      }
      if (!self->own(saved.items.front()))
        return std::unexpected(std::string("the clipboard did not take the old contents back"));
      return true;
    });
  }

  bool wait_fetched(std::uint64_t change, std::chrono::milliseconds limit) override {
    std::unique_lock lock(fetch_mutex_);
    return fetched_cv_.wait_for(lock, limit, [&] { return fetched_ >= change; });
  }

  void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

 private:
  // The contents we serve while we own the clipboard.
  struct Served {
    std::shared_ptr<X11Delivery> self;
    std::vector<std::pair<std::string, std::string>> item;
    std::uint64_t change = 0;
  };

  template <class T>
  qarn_support::Result<T, std::string> on_main(std::function<qarn_support::Result<T, std::string>()> work,
                                               std::chrono::milliseconds limit = kMainThreadLimit) {
    auto promise = std::make_shared<std::promise<qarn_support::Result<T, std::string>>>();
    auto answer = promise->get_future();
    app_.run_on_main_thread([promise, work = std::move(work)] {
      try {
        promise->set_value(work());
      } catch (...) {
        promise->set_value(std::unexpected(std::string("the clipboard work failed")));
      }
    });
    if (answer.wait_for(limit) != std::future_status::ready)
      return std::unexpected(std::string("the desktop did not answer in time"));
    return answer.get();
  }

  static void serve(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user_data) {
    auto* served = static_cast<Served*>(user_data);
    if (info >= served->item.size()) return;
    const auto& [type, bytes] = served->item[info];
    gtk_selection_data_set(data, gdk_atom_intern(type.c_str(), FALSE), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
    {
      std::lock_guard lock(served->self->fetch_mutex_);
      served->self->fetched_ = std::max(served->self->fetched_, served->change);
    }
    served->self->fetched_cv_.notify_all();
  }

  static void cleared(GtkClipboard*, gpointer user_data) {
    auto* served = static_cast<Served*>(user_data);
    if (served->self->served_ == served) served->self->owned_ = false;
    delete served;
  }

  static void owner_changed(GtkClipboard*, GdkEvent*, gpointer user_data) {
    auto* self = static_cast<X11Delivery*>(user_data);
    // Our own takeovers are counted when they are made.
    if (!self->owned_) ++self->change_;
  }

  // On the main thread: serves `item` from now on.
  bool own(const std::vector<std::pair<std::string, std::string>>& item) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!watching_) {
      g_signal_connect(clipboard, "owner-change", G_CALLBACK(owner_changed), this);
      watching_ = true;
    }
    std::vector<GtkTargetEntry> entries;
    for (std::size_t i = 0; i < item.size(); ++i)
      entries.push_back(GtkTargetEntry{const_cast<gchar*>(item[i].first.c_str()), 0, static_cast<guint>(i)});
    auto* served = new Served{shared_from_this(), item, change_ + 1};
    // The entries point into `served`, which lives until the clipboard clears it.
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].target = const_cast<gchar*>(served->item[i].first.c_str());
    if (!gtk_clipboard_set_with_data(clipboard, entries.data(), static_cast<guint>(entries.size()), serve, cleared,
                                     served)) {
      delete served;
      return false;
    }
    ++change_;
    served_ = served;
    owned_ = true;
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return true;
  }

  App& app_;
  // Main thread only.
  std::uint64_t change_ = 0;
  bool owned_ = false;
  bool watching_ = false;
  Served* served_ = nullptr;

  std::mutex fetch_mutex_;
  std::condition_variable fetched_cv_;
  std::uint64_t fetched_ = 0;
};

}  // namespace

std::shared_ptr<qarn_dictation::deliver::Desktop> x11_delivery(App& app) {
  return std::make_shared<X11Delivery>(app);
}

}  // namespace corvane::platform
