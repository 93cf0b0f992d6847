// Call detection's two floating windows: the toast, which offers to record a
// call that was just detected, and the capsule, which shows a running
// recording and opens into a taller panel. Each pass (`reconcile`) decides
// on the main thread which of them must exist, creates the missing ones at
// their fixed place on the screen and removes the unwanted ones only after a
// short linger, so a window wanted again a moment later never flickers.
//
// The desktop's windows sit behind `FloatingLayer`, which the window layer
// registers as a managed state; every call on it is made on the main thread.
// Sizes and places here are physical pixels unless named logical.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/shell/app.hpp"
#include "qarn_support/result.hpp"

namespace corvane::detect::windows {

inline constexpr std::string_view kTarget = "corvane::detect::windows";
inline constexpr std::string_view kToastLabel = "detect-toast";
inline constexpr std::string_view kCapsuleLabel = "capsule";
inline constexpr std::string_view kLingerThread = "window-linger";
inline constexpr std::string_view kNotResized = "The floating recorder could not be resized.";
inline constexpr auto kToastLinger = std::chrono::milliseconds(240);
inline constexpr auto kCapsuleLinger = std::chrono::milliseconds(1410);
inline constexpr auto kPanelWait = std::chrono::seconds(5);

struct Rect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A monitor's work area (physical pixels) and its scale factor.
struct Monitor {
  Rect work_area;
  double scale = 1.0;
};
// Used when no monitor can be found.
inline constexpr Monitor kNoMonitor{{0, 0, 1920, 1080}, 1.0};

// A window to create: label, page, and size and place in logical units.
struct WindowSpec {
  std::string label;
  std::string page;
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const WindowSpec&, const WindowSpec&) = default;
};

// The desktop's floating windows: undecorated, kept above, not focused when
// shown, with a web view of the page. Main thread only.
class FloatingLayer {
 public:
  virtual ~FloatingLayer() = default;
  virtual bool exists(std::string_view label) = 0;
  virtual qarn_support::Result<void, std::string> create(const WindowSpec& spec) = 0;
  virtual qarn_support::Result<void, std::string> destroy(std::string_view label) = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual std::optional<Monitor> monitor_of(std::string_view label) = 0;
  virtual qarn_support::Result<std::pair<std::int32_t, std::int32_t>, std::string> outer_position(
      std::string_view label) = 0;
  virtual qarn_support::Result<void, std::string> set_size(std::string_view label, std::int32_t w,
                                                           std::int32_t h) = 0;
  virtual qarn_support::Result<void, std::string> set_position(std::string_view label, std::int32_t x,
                                                               std::int32_t y) = 0;
};

// Which windows the detection service wants: the toast while an offer
// waits, the capsule while recording with the capsule on, and whether the
// capsule's panel is open.
struct WantedWindows {
  bool toast = false;
  bool capsule = false;
  bool panel = false;
  friend bool operator==(const WantedWindows&, const WantedWindows&) = default;
};

// Geometry.
std::int32_t margin(double scale);
// The physical size of a logical one on the monitor, kept inside its work
// area less two margins, and at least one pixel.
std::pair<std::int32_t, std::int32_t> fit(const Monitor& monitor, double w0, double h0);
Rect bottom_right(const Monitor& monitor, double w0, double h0);
Rect top_right(const Monitor& monitor, double w0, double h0);
Rect top_centre(const Monitor& monitor, double w0, double h0);
// `spot` of the size w by h moved so that the whole window stays in the
// work area.
std::pair<std::int32_t, std::int32_t> held_inside(const Monitor& monitor, std::pair<std::int32_t, std::int32_t> spot,
                                                  std::int32_t w, std::int32_t h);

// The spec of the toast, or of the capsule (collapsed or as the open panel),
// on `monitor`.
WindowSpec toast_spec(const Monitor& monitor);
WindowSpec capsule_spec(const Monitor& monitor, bool panel_open);
// The open panel's place, and the collapsed capsule's size and place at the
// top centre.
Rect panel_rect(const Monitor& monitor);
std::pair<std::int32_t, std::int32_t> collapsed_size(const Monitor& monitor);
Rect collapsed_centre(const Monitor& monitor);

// The linger bookkeeping of one window.
using Clock = std::chrono::steady_clock;
struct Linger {
  std::optional<Clock::time_point> first_unwanted;
  std::optional<Clock::time_point> deadline;
};

enum class Act { Nothing, Create, Close };
Act act(bool present, bool wanted);

struct WayOut {
  enum class Kind { Stay, CloseNow, Linger } kind = Kind::Stay;
  std::chrono::nanoseconds left{0};
  // A re-check must be scheduled after `left`.
  bool recheck = false;
  friend bool operator==(const WayOut&, const WayOut&) = default;
};
// What a window whose pass decided `decision` does, at `now`.
WayOut way_out(Act decision, Linger& linger, std::chrono::nanoseconds linger_time, Clock::time_point now);

// Hands one pass to the main thread and returns at once. Callable from any
// thread.
void reconcile(App& app);
// A pass only when the wanted windows changed since the last pass was asked
// for, or while a window lingers. The detection service calls it with every
// status it publishes.
void follow_status(App& app);

// The main window became, or stopped being, the one the person works in.
// While it is, the capsule is not wanted: the window shows the recording
// itself, and the capsule at the screen's top would lie over its top bar.
void main_window_active(App& app, bool active);

// Opens or collapses the capsule's panel on the main thread, waiting at most
// 5 s for it. Blocking.
qarn_support::Result<void, std::string> capsule_panel(App& app, bool open);

}  // namespace corvane::detect::windows
