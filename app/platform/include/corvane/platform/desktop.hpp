// The desktop window layer on Linux: GTK 3 with a WebKitGTK web view. It is
// the only code of the program that includes GTK, WebKit or D-Bus headers.
//
// `run_desktop` runs the application as a single instance over the session
// bus: the first launch creates the main window and starts the back end; a
// later launch hands its arguments and folder to the running instance and
// ends. The page is served from memory through the "app" URI scheme, calls
// commands through a script message handler that answers with a promise, and
// receives events through a script run in every window. Meeting files are
// read through the "asset" scheme (asset://localhost/<absolute path>), only
// from within the media folder and only by the app's own pages; the pages'
// player reads them, with byte ranges, from a loopback media server whose
// secret address each page is given (src/media_server.hpp, the page's
// lib/meeting_audio.ts).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "corvane/bridge/bridge.hpp"
#include "corvane/main.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_support/result.hpp"

namespace corvane::platform {

// One embedded front-end file.
struct Asset {
  std::string_view path;  // "index.html"
  std::string_view mime;
  std::span<const unsigned char> bytes;
  bool gzipped = false;  // `bytes` are gzip-compressed; served decompressed
};
using AssetLookup = std::function<const Asset*(std::string_view path)>;

struct DesktopConfig {
  std::string application_id;
  std::string title;
  int width = 1280;
  int height = 820;
  int min_width = 960;
  int min_height = 640;
  std::string entry_page = "index.html";
  AssetLookup assets;
  const commands::Dispatcher* dispatcher = nullptr;
  bool hidden = false;
  // A WebDriver session may drive the window: automation is allowed on the
  // web context and every web view is made controlled by automation.
  bool automation = false;
  // Called before any window exists.
  std::function<void(App&)> register_states;
  // Called once the main window exists. An error is shown over the main
  // window; one that can change with time offers Try again, which calls
  // this again; Quit ends the program.
  std::function<qarn_support::Result<void, StartFailure>(App&)> start_backend;
  // This launch's own command line, after the back end started.
  std::function<void(App&, const Launch&)> first_launch;
  // Every later launch, in the running instance.
  std::function<void(App&, const Launch&)> second_launch;
  // The folder whose files the page may read (the data folder's meetings
  // folder); asked at each request, as the data folder is known only once
  // the back end started. Empty: nothing is served.
  std::function<std::filesystem::path(App&)> media_folder;
  // The main window was closed; it is hidden, never destroyed.
  std::function<void(App&)> main_window_closed;
  // The main window became, or stopped being, the window the person works
  // in (it has the keyboard); on the main thread.
  std::function<void(App&, bool active)> main_window_active;
};

// Runs the application until it quits and gives the process exit code.
int run_desktop(int argc, char** argv, const DesktopConfig& config);

}  // namespace corvane::platform
