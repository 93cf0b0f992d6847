// What the media server answers to one request head: whether the head is
// the player's (the server's own Host, the address's secret, GET, a file
// inside the served folder) and, when it is, the status, the header fields
// and which bytes of the file follow. Kept apart from the server's sockets
// (media_server.cpp), which only read the head and write this answer.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::platform::media_answer {

// The one method answered; any other is told this one.
inline constexpr std::string_view kAllowed = "GET";

// A file being answered, owned from the moment it is opened: its descriptor
// goes with it on every path. Shared with the disk's threads, so a read in
// progress keeps it.
struct OpenFile {
  // `path` opened for reading; none when it cannot be.
  static std::shared_ptr<OpenFile> open(const std::filesystem::path& path);
  explicit OpenFile(int fd) : fd(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  const int fd;
  // The buffer each read of the answer goes through, made once.
  std::vector<char> chunk;
};

// How the bytes of a file go to the player (Answer has each).
struct Pace {
  bool paced = true;
  std::uint64_t reach_bytes = 0;
  std::uint64_t sound_bytes_per_second = 0;
};

// The pace of each file answered, from its metadata, read once for each
// version of the file (its device, inode, size and modification time)
// rather than at every answer: the player asks for a file again at every
// seek, and the server's one thread would read its metadata each time. A
// file given its seek table is renamed over the one before, so the new
// version is read again.
class FilePaces {
 public:
  // The pace of `fd`, whose facts are `facts`.
  Pace pace_of(int fd, const struct stat& facts);

 private:
  struct Version {
    std::uint64_t size;
    std::int64_t changed_s;
    std::int64_t changed_ns;
    bool operator==(const Version&) const = default;
  };
  struct Seen {
    Version version;
    Pace pace;
  };
  // The files of a few pages at most; emptied rather than let grow.
  static constexpr std::size_t kMostFiles = 64;
  std::mutex mutex_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, Seen> seen_;
};

// What the server gives, and to whom: its Host ("127.0.0.1:<port>"), the
// address's secret, and the folder served, asked at each request that gets
// that far (empty: nothing is served).
struct Served {
  std::string_view host;
  std::string_view secret;
  std::function<std::filesystem::path()> folder;
  // Where the pace of each file is kept; none: read at each answer.
  FilePaces* paces = nullptr;
};

// A request head as it was sent: its method and target, and the value of
// each Host and each Range header line, in order.
struct Head {
  std::string_view method;
  std::string_view target;
  std::vector<std::string_view> hosts;
  std::vector<std::string_view> ranges;
};

struct Answer {
  unsigned status = 404;
  // Not the player's: counted with the refusals, and the connection closed.
  bool refused = true;
  // The header fields besides Content-Length and Connection, in order.
  std::vector<std::pair<std::string_view, std::string>> fields;
  // The file, and its bytes [first, first + length) that follow the head.
  std::shared_ptr<OpenFile> file;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
  // Whether the server's pace holds for the bytes. Not for a FLAC file
  // without a seek table (one cut short, which can never get one, or one
  // the background pass has not reached): the player finds a moment of it
  // by reading every frame up to that moment from the last it has seen,
  // however far that is, and at the pace a Play there would wait for
  // minutes.
  bool paced = true;
  // How far a seek in the file reads at most from the seek point before
  // its moment (qarn_audio::flac::seek_reach): sent at once with the rest
  // of the answer's first bytes, or the moment would wait for the pace.
  std::uint64_t reach_bytes = 0;
  // The file's sound in bytes a second, where its seek table tells: the
  // pace keeps ahead of it at double speed however dense the file is.
  std::uint64_t sound_bytes_per_second = 0;
  // What is sent in place of the file's first `start_replaces` bytes, the
  // rest of the file following it; the offsets of the head's range, and of
  // `first`, are those of what is sent. Empty for every file but a
  // recording cut short with a note beside it (which can never be given a
  // seek table): sent with the table its frames would have and the length
  // they play, or the player finds a moment of it by reading every frame
  // from the file's start.
  std::string start;
  std::uint64_t start_replaces = 0;
};

Answer answer(const Head& head, const Served& served);

// Where in the answer's file the byte sent at `at` (past `start`) lies.
std::uint64_t file_offset(const Answer& answer, std::uint64_t at);

// A new address secret: 16 random bytes, in hex.
std::string new_secret();

}  // namespace corvane::platform::media_answer
