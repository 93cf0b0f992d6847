// Staging a downloaded archive: verified against the feed, unpacked into its
// version folder, removed, and the bundle checked. Whatever goes wrong, the
// version folder is removed before the result is returned, so only a staged
// update ever leaves one behind.
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>

#include <fmt/format.h>

#include "corvane/updater/mac.hpp"
#include "corvane/updater/update_site.hpp"
#include "qarn_core/update/archive_check.hpp"

namespace corvane::updater::mac {
namespace {

std::string system_error_text() { return std::error_code(errno, std::generic_category()).message(); }

qarn_support::Result<void, qarn_core::update::UpdateError> verify_open_archive(int fd, const check::Feed& feed) {
  // The stream reads its own copy of the descriptor, which shares the read
  // position; the caller seeks back afterwards.
  const int copy = ::dup(fd);
  if (copy < 0) return std::unexpected(qarn_core::update::UpdateError::unreadable(system_error_text()));
  __gnu_cxx::stdio_filebuf<char> buffer(copy, std::ios::in);
  std::istream reader(&buffer);
  return qarn_core::update::verify_reader(reader, feed);
}

}  // namespace

check::CheckResult stage(check::Feed feed, const std::filesystem::path& archive, const std::filesystem::path& folder) {
  return stage(std::move(feed), archive, folder, site::signing_key());
}

check::CheckResult stage(check::Feed feed, const std::filesystem::path& archive, const std::filesystem::path& folder,
                         std::string_view signing_key) {
  auto failed = [&](Fault fault) -> check::CheckResult {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (fault.kind == Fault::Kind::Reject) return check::BadArchive{std::move(feed), std::move(fault.text)};
    return check::Trouble{std::move(fault.text), feed.version};
  };
  auto unreadable = [&] {
    return failed(Fault::trouble(fmt::format("The update archive could not be read: {}", system_error_text())));
  };

  FileHandle file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.is_open()) return unreadable();
  if (auto verified = verify_open_archive(file.get(), feed); !verified)
    return failed(Fault::trouble(verified.error().text()));
  if (::lseek(file.get(), 0, SEEK_SET) != 0) return unreadable();
  if (auto unpacked = unpack(file.get(), folder); !unpacked) return failed(std::move(unpacked.error()));
  file.reset();
  if (::unlink(archive.c_str()) != 0)
    return failed(Fault::trouble(fmt::format("The update archive could not be removed: {}", system_error_text())));

  const auto app = folder / kBundleName;
  if (auto checked = check_bundle(app, feed.version, signing_key); !checked) return failed(std::move(checked.error()));
  FileHandle held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!held.is_open())
    return failed(Fault::trouble(fmt::format("The update could not be held open: {}", system_error_text())));
  return check::Ready{std::move(feed), app, std::move(held), true};
}

}  // namespace corvane::updater::mac
