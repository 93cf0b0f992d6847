#include "media_server.hpp"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <future>
#include <thread>

#include "asset_scope.hpp"
#include "byte_range.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::platform {
namespace {

constexpr std::string_view kTarget = "corvane::shell";
// What is read from the file for each write to the player: small enough
// that a seek's abandoned read costs nothing, large enough for few wakeups.
constexpr std::size_t kChunkBytes = 256 * 1024;

std::string random_secret() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char byte : bytes) {
    secret += kHex[byte >> 4];
    secret += kHex[byte & 15];
  }
  return secret;
}

// One answer being written: the file's bytes from `next` up to `end`, read
// a chunk at a time as the player takes them.
struct Sending {
  int fd = -1;
  std::uint64_t next = 0;
  std::uint64_t end = 0;
  ~Sending() {
    if (fd >= 0) ::close(fd);
  }
};

void send_next_chunk(SoupServerMessage* message, Sending* sending) {
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  if (sending->next >= sending->end) return;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, sending->end - sending->next));
  auto* chunk = static_cast<guchar*>(g_malloc(want));
  const ssize_t got = ::pread(sending->fd, chunk, want, static_cast<off_t>(sending->next));
  if (got <= 0) {
    // The file shrank under the read: the answer ends short, and the player
    // sees a cut connection rather than made-up bytes.
    g_free(chunk);
    sending->next = sending->end;
    soup_message_body_complete(body);
    return;
  }
  sending->next += static_cast<std::uint64_t>(got);
  soup_message_body_append_take(body, chunk, static_cast<gsize>(got));
  if (sending->next >= sending->end) soup_message_body_complete(body);
}

class SoupMediaServer final : public MediaServer {
 public:
  explicit SoupMediaServer(Folder folder) : folder_(std::move(folder)), secret_(random_secret()) {}

  ~SoupMediaServer() override {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    if (thread_.joinable()) thread_.join();
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    if (context_ != nullptr) g_main_context_unref(context_);
  }

  const std::string& address() const override { return address_; }

  // Listens on the server's own thread and answers once it does (or could not).
  qarn_support::Result<void, std::string> run() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<std::string> listening;
    auto listened = listening.get_future();
    thread_ = std::thread([this, &listening] {
      qarn_log::catch_panic("media server", [&] { serve(listening); });
    });
    std::string failure = listened.get();
    if (!failure.empty()) {
      thread_.join();
      return std::unexpected(failure);
    }
    return {};
  }

 private:
  void serve(std::promise<std::string>& listening) {
    g_main_context_push_thread_default(context_);
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, on_request, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      listening.set_value(std::string("the media server could not listen: ") + error->message);
      g_error_free(error);
      g_object_unref(server);
      g_main_context_pop_thread_default(context_);
      return;
    }
    GSList* uris = soup_server_get_uris(server);
    port_ = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    host_ = "127.0.0.1:" + std::to_string(port_);
    address_ = "http://" + host_ + "/" + secret_;
    listening.set_value({});
    g_main_loop_run(loop_);
    soup_server_disconnect(server);
    g_object_unref(server);
    g_main_context_pop_thread_default(context_);
  }

  static void on_request(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
    qarn_log::catch_panic("media request", [&] { static_cast<SoupMediaServer*>(self)->answer(message); });
  }

  // The file the request names, when it is ours to give: the right host and
  // secret, and a path inside the folder.
  std::optional<std::filesystem::path> asked_file(SoupServerMessage* message) const {
    SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
    const char* host = soup_message_headers_get_one(request, "Host");
    // Another name for the loopback address would be a page elsewhere that
    // had a name resolve to it.
    if (host == nullptr || host_ != host) return std::nullopt;
    std::string_view path = g_uri_get_path(soup_server_message_get_uri(message));
    const std::string prefix = "/" + secret_ + "/";
    if (!path.starts_with(prefix)) return std::nullopt;
    path.remove_prefix(prefix.size() - 1);
    const std::filesystem::path folder = folder_ ? folder_() : std::filesystem::path();
    if (folder.empty()) return std::nullopt;
    return asset_scope::resolve(folder, path);
  }

  void answer(SoupServerMessage* message) const {
    if (std::string_view(soup_server_message_get_method(message)) != SOUP_METHOD_GET) {
      soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
      return;
    }
    const auto file = asked_file(message);
    const int fd = file ? ::open(file->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat facts {};
    if (fd < 0 || ::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
      if (fd >= 0) ::close(fd);
      qarn_log::warn(kTarget, "media: refused a request");
      soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
      return;
    }
    auto sending = std::make_unique<Sending>();
    sending->fd = fd;
    const auto size = static_cast<std::uint64_t>(facts.st_size);
    const char* range = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Range");
    const auto part = byte_range::answer(range ? std::optional<std::string_view>(range) : std::nullopt, size);

    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_append(headers, "Accept-Ranges", "bytes");
    // Meeting audio is private: no copy of it is kept in the web view's cache.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (part.kind == byte_range::Kind::Unsatisfiable) {
      soup_message_headers_append(headers, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
      soup_server_message_set_status(message, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
      return;
    }
    soup_message_headers_set_content_type(headers, std::string(asset_scope::mime_type(*file)).c_str(), nullptr);
    if (part.kind == byte_range::Kind::Part) {
      soup_message_headers_set_content_range(headers, static_cast<goffset>(part.first),
                                             static_cast<goffset>(part.last), static_cast<goffset>(size));
      soup_server_message_set_status(message, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
    } else {
      soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    }
    sending->next = size == 0 ? 0 : part.first;
    sending->end = size == 0 ? 0 : part.last + 1;
    soup_message_headers_set_content_length(headers, static_cast<goffset>(sending->end - sending->next));

    SoupMessageBody* body = soup_server_message_get_response_body(message);
    soup_message_body_set_accumulate(body, FALSE);
    if (sending->next >= sending->end) {
      soup_message_body_complete(body);
      return;
    }
    Sending* owned = sending.release();
    g_signal_connect(message, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage* m, gpointer s) {
                       send_next_chunk(m, static_cast<Sending*>(s));
                     }),
                     owned);
    g_signal_connect(message, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer s) {
                       g_signal_handlers_disconnect_matched(m, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, s);
                       delete static_cast<Sending*>(s);
                     }),
                     owned);
    send_next_chunk(message, owned);
  }

  Folder folder_;
  const std::string secret_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  guint port_ = 0;
  std::string host_;
  std::string address_;
};

}  // namespace

qarn_support::Result<std::unique_ptr<MediaServer>, std::string> MediaServer::start(Folder folder) {
  auto server = std::make_unique<SoupMediaServer>(std::move(folder));
  if (auto running = server->run(); !running) return std::unexpected(running.error());
  return server;
}

}  // namespace corvane::platform
