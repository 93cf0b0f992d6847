// One check of the update site: fetch and read the feed, decide whether a
// newer version may be downloaded here, download its archive into a fresh
// version folder and hand it to staging. Every outcome is a `CheckResult`;
// the check writes log lines only, never notices for the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "corvane/updater/file_handle.hpp"
#include "corvane/updater/web.hpp"
#include "qarn_core/update/feed.hpp"
#include "qarn_core/update/update_state.hpp"
#include "qarn_core/update/version.hpp"

namespace corvane::updater::check {

using qarn_core::update::Feed;
using qarn_core::update::Version;

// A staged update: downloaded, unpacked, and its bundle passed the checks.
struct Ready {
  Feed feed;
  // The unpacked bundle, Orvek.app in the version folder.
  std::filesystem::path app;
  // The version folder, held open until the record goes.
  FileHandle folder;
  bool from_web = true;
};

// The update site could not be used this time (site unreachable, feed too
// big or not JSON, download stopped or failed).
struct Quiet {};
// A newer version exists, but Restricted mode forbids installing it.
struct NotifyOnly {
  Version version;
};
// A newer version exists; it downloads once the onboarding is finished.
struct AfterSetup {
  Version version;
};
// The feed was read but is not usable; the text is the feed error's.
struct BadFeed {
  std::string text;
};
struct UpToDate {};
// This version failed to install before.
struct FailedBefore {
  Version version;
};
// Exactly this version is already downloaded and waiting.
struct AlreadyReady {
  Version version;
};
// A temporary problem; the version folder is gone and the next check tries
// again.
struct Trouble {
  std::string text;
  Version version;
};
// The archive or the bundle in it is bad and will never pass.
struct BadArchive {
  Feed feed;
  std::string text;
};
// The update state holds a rejection of this very archive.
struct RejectedBefore {
  std::string reason;
  Version version;
};
// A newer version exists, but this copy of the app cannot replace itself.
struct CannotInstallHere {
  Feed feed;
  std::string text;
};

using CheckResult = std::variant<Quiet, NotifyOnly, AfterSetup, BadFeed, UpToDate, FailedBefore, AlreadyReady, Ready,
                                 Trouble, BadArchive, RejectedBefore, CannotInstallHere>;

// What the updater service hands one web check.
struct WebSource {
  std::string feed_url;
  std::function<qarn_support::Result<Feed, qarn_core::update::UpdateError>(std::string_view)> parse;
  // None when this copy of the app can replace itself, else why not.
  std::function<std::optional<std::string>()> ready;
  std::function<CheckResult(Feed, const std::filesystem::path& archive, const std::filesystem::path& folder)> stage;
};

struct CheckFlags {
  bool asked = false;       // the user asked for this check
  bool restricted = false;  // Restricted mode is on
  bool setup_done = false;  // the onboarding is finished
};

CheckResult check_web_as(const WebSource& source, web::WebFetch& fetch, const Version& running,
                         const qarn_core::update::UpdateState& state, const std::optional<Version>& waiting,
                         const CheckFlags& flags, const std::filesystem::path& updates);

}  // namespace corvane::updater::check
