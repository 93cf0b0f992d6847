// The window list over XCB, whose errors come back per request: a window
// that closes while it is being read is skipped, and no process-wide error
// handler of Xlib is touched from the detection thread.
#include "corvane/platform/x11_windows.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "qarn_detect/proc_fs.hpp"

namespace corvane::platform {
namespace {

using qarn_detect::apps::WindowInfo;

// One reply, freed with the handle.
template <class T>
struct Reply {
  T* value = nullptr;
  explicit Reply(T* reply) : value(reply) {}
  ~Reply() { std::free(value); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return value; }
  explicit operator bool() const { return value != nullptr; }
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  Reply reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
                                    nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The property's bytes when it has the type and format asked for.
std::optional<std::string> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                    std::uint8_t format) {
  if (name == XCB_ATOM_NONE) return std::nullopt;
  Reply reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1u << 16), nullptr));
  if (!reply || reply->type != type || reply->format != format) return std::nullopt;
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.value));
  const int length = xcb_get_property_value_length(reply.value);
  if (length <= 0) return std::string();
  return std::string(bytes, static_cast<std::size_t>(length));
}

// WM_NAME of type STRING is Latin-1.
std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

std::vector<xcb_window_t> as_windows(const std::string& bytes) {
  std::vector<xcb_window_t> windows(bytes.size() / sizeof(xcb_window_t));
  std::memcpy(windows.data(), bytes.data(), windows.size() * sizeof(xcb_window_t));
  return windows;
}

// The window manager's client list, or the root's children without one.
std::vector<xcb_window_t> top_level(xcb_connection_t* c, xcb_window_t root, xcb_atom_t client_list) {
  if (auto listed = property(c, root, client_list, XCB_ATOM_WINDOW, 32)) return as_windows(*listed);
  Reply tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.value);
  return {children, children + xcb_query_tree_children_length(tree.value)};
}

class X11TopWindows final : public detect::TopWindows {
 public:
  std::vector<WindowInfo> list() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return {};
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(display, &screen_number);
    std::vector<WindowInfo> windows;
    if (!xcb_connection_has_error(c)) windows = read(c, screen_number);
    xcb_disconnect(c);
    return windows;
  }

 private:
  static std::vector<WindowInfo> read(xcb_connection_t* c, int screen_number) {
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return {};
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t client_list = atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t wm_pid = atom(c, "_NET_WM_PID");
    const xcb_atom_t wm_name = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");

    std::vector<WindowInfo> windows;
    for (xcb_window_t window : top_level(c, root, client_list)) {
      auto pid_bytes = property(c, window, wm_pid, XCB_ATOM_CARDINAL, 32);
      if (!pid_bytes || pid_bytes->size() < sizeof(std::uint32_t)) continue;
      std::uint32_t pid = 0;
      std::memcpy(&pid, pid_bytes->data(), sizeof(pid));
      auto title = property(c, window, wm_name, utf8, 8);
      if (!title)
        if (auto old_name = property(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8)) title = latin1_to_utf8(*old_name);
      if (!title || title->empty()) continue;
      auto exe = qarn_detect::proc_fs::exe_path(static_cast<std::int32_t>(pid));
      if (!exe) continue;
      windows.push_back(WindowInfo{std::move(*exe), std::move(*title)});
    }
    return windows;
  }
};

}  // namespace

std::shared_ptr<detect::TopWindows> x11_top_windows() { return std::make_shared<X11TopWindows>(); }

}  // namespace corvane::platform
