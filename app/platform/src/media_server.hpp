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
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "peer_owner.hpp"
#include "qarn_support/result.hpp"

namespace corvane::platform {

// What any program of the machine may cost the server, however many
// connections it opens and whatever it sends or leaves unsent: every limit
// the server applies, each with the rule it keeps.
struct MediaServerLimits {
  // The connections held at once. Beyond it, a new one takes the place of
  // the oldest that waits for a request (or is closing), or else of the
  // oldest whose client has gone; when every one held is being answered to
  // a client still there, the new one is refused.
  std::size_t connections = 128;
  // How long a connection may take to send a whole request head, however
  // slowly its bytes come, or stay silent before it: counted anew before
  // each head of a connection, the first and each after an answer.
  std::chrono::milliseconds request = std::chrono::seconds(3);
  // The largest request head; the player's are a few hundred bytes.
  std::uint32_t head_bytes = 16 * 1024;
  // How long one write of an answer may wait. A paused player stops reading
  // until it plays on, and a cut connection would fail it, so this is long;
  // the server still ends every connection when it stops.
  std::chrono::milliseconds send = std::chrono::hours(24);
  // An answer's first bytes go at once, the rest at a pace (0: as fast as
  // the connection takes them). The web view's player reads ahead as fast
  // as it is sent until it holds 2 % of the file (4 MB of a three-hour
  // recording), and the engine's network side reads on until the player's
  // word to stop reaches it: at loopback speed, tens of MB more each time.
  // A recording plays at 16 to 32 kB a second, so this pace is twice what
  // it needs at double speed (a denser file's pace is raised to that). A
  // seek's answer starts at the seek point before its moment, which plays
  // only once the frames from there have come: the first bytes cover the
  // widest stretch between the file's seek points and a little sound past
  // it. The player opens an answer at every seek and reads ahead on each
  // as it is sent, so what an answer sends past what plays is read for
  // nothing: a page opened and played 10 s read 3 MB more at three times
  // this pace. A FLAC file without a seek table is not paced
  // (media_answer.hpp says why).
  std::uint64_t burst_bytes = 256 * 1024;
  std::uint64_t bytes_per_second = 128 * 1024;
  // After the last answer on a connection, what the client still sends is
  // read and dropped for this long before it closes: closed with bytes
  // unread, the kernel would reset it, and the client could lose the answer.
  std::chrono::milliseconds linger = std::chrono::seconds(1);
  // Connections taken from the kernel's queue before the others' turn: a
  // flood of new ones does not hold up an answer.
  int accepts_at_once = 64;
  // How long the server waits to accept again when the program is out of
  // descriptors.
  std::chrono::milliseconds out_of_descriptors{100};
  // Refusals are written to the log one line per this long at most, those
  // held back in the line after it.
  std::chrono::milliseconds refusal_lines = std::chrono::minutes(1);
};

class MediaServer {
 public:
  // The folder served, asked at each request (it is known only once the
  // back end started); empty: nothing is served. Called on the server's
  // thread.
  using Folder = std::function<std::filesystem::path()>;

  // Who opened a connection, as `loopback_peer_owner` tells it; a test's
  // stand-in plays another user, or a kernel that cannot say.
  using PeerOwner = std::function<std::expected<uid_t, std::error_code>(int connected)>;

  static qarn_support::Result<std::unique_ptr<MediaServer>, std::string> start(
      Folder folder, MediaServerLimits limits = {}, PeerOwner owner = loopback_peer_owner);
  virtual ~MediaServer() = default;

  // "http://127.0.0.1:<port>/<secret>"; a file's address is this followed by
  // its absolute path, percent-encoded.
  virtual const std::string &address() const = 0;
};

}  // namespace corvane::platform
