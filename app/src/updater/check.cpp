// The web check. Nothing is downloaded unless the feed names a newer version
// that may be installed here; a download lands in a fresh version folder,
// which is gone again whenever the check ends without a staged update.
#include "corvane/updater/check.hpp"

#include <fmt/format.h>

#include "qarn_log/log.hpp"

namespace corvane::updater::check {
namespace {

using qarn_core::update::UpdateError;
using qarn_log::Level;
using web::FetchError;

constexpr std::string_view kCheckLogTarget = "corvane::updater";

void remove_version_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

Trouble trouble_after_removing(const std::filesystem::path& folder, std::string text, const Version& version) {
  remove_version_folder(folder);
  return Trouble{std::move(text), version};
}

// Downloads the archive into its fresh version folder and hands it to
// staging (the steps after the feed was accepted).
CheckResult download_and_stage(const WebSource& source, web::WebFetch& fetch, Feed feed,
                               const std::filesystem::path& updates) {
  const auto folder = updates / qarn_core::update::to_text(feed.version);
  remove_version_folder(folder);
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made)
    return trouble_after_removing(folder, fmt::format("The update could not be saved: {}", made.message()),
                                  feed.version);

  const auto archive = folder / feed.file;
  const auto partial = folder / (feed.file + ".part");
  auto downloaded = fetch.download(qarn_core::update::web_installer_url(feed.file), partial, feed.size);
  if (!downloaded) {
    if (downloaded.error().kind == FetchError::Kind::TooBig)
      return trouble_after_removing(folder, "The download is larger than latest.json states.", feed.version);
    qarn_log::log(Level::Info, kCheckLogTarget, "update: the download did not finish: {}", downloaded.error().text);
    remove_version_folder(folder);
    return Quiet{};
  }
  if (*downloaded != feed.size) {
    qarn_log::log(Level::Info, kCheckLogTarget, "update: the download stopped at {} of {} bytes", *downloaded,
                  feed.size);
    remove_version_folder(folder);
    return Quiet{};
  }
  std::error_code moved;
  std::filesystem::rename(partial, archive, moved);
  if (moved)
    return trouble_after_removing(folder, fmt::format("The download could not be put in place: {}", moved.message()),
                                  feed.version);

  auto staged = source.stage(std::move(feed), archive, folder);
  if (auto* ready = std::get_if<Ready>(&staged)) ready->from_web = true;
  return staged;
}

}  // namespace

CheckResult check_web_as(const WebSource& source, web::WebFetch& fetch, const Version& running,
                         const qarn_core::update::UpdateState& state, const std::optional<Version>& waiting,
                         const CheckFlags& flags, const std::filesystem::path& updates) {
  auto body = fetch.get(source.feed_url, qarn_core::update::kFeedLimit);
  if (!body) {
    if (body.error().kind == FetchError::Kind::TooBig)
      qarn_log::log(Level::Info, kCheckLogTarget, "update: the website's latest.json is larger than a feed can be");
    else
      qarn_log::log(Level::Info, kCheckLogTarget, "update: the website was not reached: {}", body.error().text);
    return Quiet{};
  }

  auto parsed = source.parse(*body);
  if (!parsed) {
    if (parsed.error().kind == UpdateError::Kind::Invalid) {
      qarn_log::log(Level::Info, kCheckLogTarget,
                    "update: the website's latest.json is not a feed ({} "
                    "bytes, not JSON); a portal or proxy may "
                    "have answered",
                    body->size());
      return Quiet{};
    }
    return BadFeed{parsed.error().text()};
  }
  Feed feed = std::move(*parsed);

  if (!qarn_core::update::is_newer(feed.version, running)) return UpToDate{};
  if (flags.restricted) return NotifyOnly{feed.version};
  if (!flags.setup_done) return AfterSetup{feed.version};
  if (waiting && *waiting == feed.version) return AlreadyReady{feed.version};
  // A check the user asked for tries a version that failed or was refused
  // before once more.
  if (!flags.asked && state.is_failed(feed.version)) return FailedBefore{feed.version};
  if (!flags.asked) {
    if (auto rejected = state.rejected_for(feed)) return RejectedBefore{rejected->reason, feed.version};
  }
  if (auto why_not = source.ready()) return CannotInstallHere{std::move(feed), std::move(*why_not)};
  return download_and_stage(source, fetch, std::move(feed), updates);
}

}  // namespace corvane::updater::check
