// Which meeting application or browser a microphone user is, and what its
// meeting is called. The known table lists the applications call detection
// knows (the settings view lists them, per-app rules are keyed by their ids);
// the Linux table says how each is recognised here: by the package id of its
// Flatpak or Snap, the sound server's application id, or its executable's
// name. Stateless and free of platform calls; `process_candidates` turns a
// whole snapshot into call candidates.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qarn_detect/procs.hpp"

namespace qarn_detect::apps {

// A recognised application.
struct MicApp {
  std::string id;
  std::string name;
  // The meeting source word of its calls: "teams", "zoom", "phone",
  // "browser" or "unknown".
  std::string_view source;
  bool browser = false;

  friend bool operator==(const MicApp&, const MicApp&) = default;
};

// One known application.
struct Known {
  // Keys per-app rules and the settings view.
  std::string_view id;
  std::string_view name;
  std::string_view source;
  // Executable file names whose windows are this application's (any ASCII
  // case): the Windows names and the Linux ones.
  std::span<const std::string_view> window_exes;
  bool browser = false;

  MicApp app() const;
};

// How one known application is recognised on Linux.
struct LinuxApp {
  std::string_view id;
  // Flatpak and Snap package ids and sound-server application ids.
  std::span<const std::string_view> bundle_ids;
  // Executable file names.
  std::span<const std::string_view> process_names;
};

// The known applications, in the order of the settings view.
std::span<const Known> known_table();
// The Linux recognition table; its order decides which row wins.
std::span<const LinuxApp> linux_table();

// One window given to the title rules.
struct WindowInfo {
  std::string exe_path;
  std::string title;
};

// What `meeting_title` makes of an application's windows.
struct TitleGuess {
  // A native application, with the meeting's name when a window shows it.
  struct App {
    std::optional<std::string> title;
    friend bool operator==(const App&, const App&) = default;
  };
  // A browser tab that shows a meeting of a known web service.
  struct Web {
    std::string service;
    std::optional<std::string> title;
    friend bool operator==(const Web&, const Web&) = default;
  };
  // A browser in which no meeting was found.
  struct NoMeeting {
    friend bool operator==(const NoMeeting&, const NoMeeting&) = default;
  };

  std::variant<App, Web, NoMeeting> value;
  friend bool operator==(const TitleGuess&, const TitleGuess&) = default;
};

// The row whose id equals `id` exactly, or none.
const Known* known(std::string_view id);
std::optional<MicApp> app_by_id(std::string_view id);

// (id, name) of every known application not excluded, in table order.
std::vector<std::pair<std::string_view, std::string_view>> known_apps_on(std::span<const std::string_view> excluded);
// The applications of this platform: every known one that has a row in the
// Linux table.
std::vector<std::pair<std::string_view, std::string_view>> known_apps();
// Whether the Linux row of `id` can match a process at all; a row without
// ids and names stands for an application with no Linux client to tell apart.
bool recognised_here(std::string_view id);

// Whether an identifier matches a pattern (ASCII case-blind): equal, or with
// `prefix`, the pattern followed by "." and at least one more byte
// ("org.chromium.Chromium.helper" matches "org.chromium.Chromium").
bool bundle_matches(std::string_view id, std::string_view pattern, bool prefix);

// The application of one microphone user. `running_paths` are the
// executable paths of the user's running processes.
std::optional<MicApp> classify_process(const procs::MicProcess& process, std::span<const std::string> running_paths);

// The meeting an application's windows show; without windows, a native
// application without title or a browser without meeting.
TitleGuess meeting_title(const MicApp& app, std::span<const WindowInfo> windows);

}  // namespace qarn_detect::apps
