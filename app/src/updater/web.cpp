// The update site over HTTPS: refuses every address that is not an update
// address before anything is sent, and turns the client's failures into the
// two the web check tells apart.
#include "corvane/updater/web.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "corvane/main.hpp"
#include "corvane/updater/file_handle.hpp"
#include "corvane/updater/update_site.hpp"
#include "qarn_core/update/feed.hpp"

namespace corvane::updater::web {
namespace {

using qarn_account::transport::GetError;

constexpr long kFeedTimeoutSecs = 20;
constexpr long kDownloadTimeoutSecs = 900;

std::optional<std::string> write_whole(int fd, std::string_view piece) {
  while (!piece.empty()) {
    const ssize_t written = ::write(fd, piece.data(), piece.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return std::string(std::strerror(errno));
    piece.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

}  // namespace

qarn_support::Result<std::uint64_t, FetchError> Https::fetch(const std::string& url, std::uint64_t limit,
                                                             long timeout_secs,
                                                             const qarn_account::transport::BodyWriter& write) const {
  if (!qarn_core::update::is_allowed_web_url(url))
    return std::unexpected(FetchError::unreachable(fmt::format("{} is not an update address", url)));
  auto got = client_.get(url, timeout_secs, limit, write);
  if (got) return *got;
  switch (got.error().kind) {
    case GetError::Kind::TooBig:
      return std::unexpected(FetchError::too_big());
    case GetError::Kind::UnexpectedStatus:
      return std::unexpected(FetchError::unreachable(fmt::format("the website answered {}", got.error().status)));
    case GetError::Kind::RequestFailed:
    case GetError::Kind::WriterFailed:
      break;
  }
  return std::unexpected(FetchError::unreachable(got.error().text));
}

qarn_support::Result<std::string, FetchError> Https::get(const std::string& url, std::uint64_t limit) {
  std::string body;
  auto got = fetch(url, limit, kFeedTimeoutSecs, [&](std::string_view piece) {
    body += piece;
    return std::optional<std::string>();
  });
  if (!got) return std::unexpected(got.error());
  return body;
}

qarn_support::Result<std::uint64_t, FetchError> Https::download(const std::string& url,
                                                                const std::filesystem::path& file,
                                                                std::uint64_t limit) {
  FileHandle out(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.is_open()) return std::unexpected(FetchError::unreachable(std::strerror(errno)));
  auto got =
      fetch(url, limit, kDownloadTimeoutSecs, [&](std::string_view piece) { return write_whole(out.get(), piece); });
  if (!got) return got;
  if (::fsync(out.get()) != 0) return std::unexpected(FetchError::unreachable(std::strerror(errno)));
  return got;
}

qarn_support::Result<std::unique_ptr<WebFetch>, std::string> fetcher() {
  auto client = qarn_account::transport::PublicGet::create(fmt::format("Orvek/{}", kVersion), site::route());
  if (!client) return std::unexpected(client.error());
  return std::unique_ptr<WebFetch>(std::make_unique<Https>(std::move(*client)));
}

}  // namespace corvane::updater::web
