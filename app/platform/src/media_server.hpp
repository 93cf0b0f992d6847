// The meeting files for the web view's media player. WebKitGTK's player
// (GStreamer) reads only http(s) and blob addresses, never a scheme of the
// program's own, and a recording read whole into a blob is held in memory
// and, being handed over in one burst, is sometimes parsed from its middle
// (no duration, no seeking). So the files are served over loopback HTTP with
// byte ranges, which the player reads as it plays and seeks in, from the same
// scope as the "asset" scheme (asset_scope.hpp) and only to a holder of the
// address's secret. The server runs on threads of its own, so a slow disk
// never holds up the window, and any program of the machine may connect to
// it: a connection another user of the computer opened is closed at once,
// and however many the program's own user opens, and whatever they send or
// leave unsent, the server holds a bounded number of them, each costing a
// descriptor rather than a thread, and lets go of each.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "qarn_support/result.hpp"

namespace corvane::platform {

// What any program of the machine may cost the server, however many
// connections it opens: the connections it holds at once (beyond it, the
// oldest that holds no answer is closed for a new one), and how long a
// connection may take to send a whole request head, or stay silent between
// requests.
struct MediaServerLimits {
  std::size_t connections = 128;
  std::chrono::seconds request{3};
};

class MediaServer {
 public:
  // The folder served, asked at each request (it is known only once the
  // back end started); empty: nothing is served. Called on the server's
  // thread.
  using Folder = std::function<std::filesystem::path()>;

  static qarn_support::Result<std::unique_ptr<MediaServer>, std::string> start(Folder folder,
                                                                               MediaServerLimits limits = {});
  virtual ~MediaServer() = default;

  // "http://127.0.0.1:<port>/<secret>"; a file's address is this followed by
  // its absolute path, percent-encoded.
  virtual const std::string &address() const = 0;
};

}  // namespace corvane::platform
