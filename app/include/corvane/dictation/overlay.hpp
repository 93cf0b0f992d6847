// The dictation pill: a small window near the bottom of the monitor under
// the pointer, shown while a take records and is transcribed. It stays above
// other windows on every workspace and never takes the keyboard focus or a
// click from the program the user dictates into. The window itself belongs
// to the desktop layer, registered as the managed state `OverlayLayer`;
// without one dictation works on without a pill.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvane/shell/app.hpp"
#include "qarn_support/result.hpp"

namespace corvane::dictation::overlay {

inline constexpr std::string_view kLabel = "dictation-overlay";
inline constexpr std::string_view kTitle = "Orvek dictation";
// Logical pixels.
inline constexpr int kWidth = 240;
inline constexpr int kHeight = 56;
inline constexpr int kBottomGap = 72;

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The pill's top-left corner on a monitor at (x, y) of the size given, all
// in logical pixels: centred, its bottom edge kBottomGap above the bottom.
Point place(int x, int y, int width, int height);

// What the pill shows for one published dictation state.
struct Pill {
  // False while dictation is idle: the pill is then hidden.
  bool shown = false;
  // The state's phase word ("listening", "transcribing", "done", "error",
  // "cancelled"), which also colours the dot.
  std::string phase;
  // The phase for the person: "Listening", "Transcribing", "Pasted",
  // "Copied", "Done", "Dictation failed" or "Cancelled".
  std::string headline;
  // The state's sentence, when it has one.
  std::optional<std::string> message;
  // The microphone level from 0 to 1, while listening only.
  std::optional<float> level;

  friend bool operator==(const Pill&, const Pill&) = default;
};

// The pill for one "dictation://state" payload; a payload that cannot be
// read counts as idle.
Pill pill_for(std::string_view state_json);

class OverlayLayer {
 public:
  virtual ~OverlayLayer() = default;
  // Builds the hidden window once; later calls do nothing. From any thread.
  virtual qarn_support::Result<void, std::string> create() = 0;
  // Places the pill on the monitor under the pointer and shows it without
  // activating this program; does nothing before `create`.
  virtual void show() = 0;
  virtual void hide() = 0;
  // Draws the pill's content; a pill not shown is hidden. From any thread.
  virtual void draw(const Pill& pill) = 0;
};

// The managed layer's; without one `create` says so and the others do
// nothing. Once created, the pill draws every published dictation state.
qarn_support::Result<void, std::string> create(App& app);
void show(App& app);
void hide(App& app);

}  // namespace corvane::dictation::overlay
