// What the app says about sync failures: the sentence of an error a
// command met, the sentence of the running loop's last failure (from its
// stored display text), the log word of an error and whether a refusal
// lasts. A command's own failure ends with what the user can do; the
// background loop's ends with "Sync tries again on its own.".
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "corvane/bridge/helpers.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/blob_jobs.hpp"
#include "qarn_sync/client.hpp"
#include "qarn_sync/cloud/service.hpp"
#include "qarn_sync/folder/relay.hpp"
#include "qarn_sync/transport.hpp"

namespace corvane::commands::sync {
namespace {

using Kind = qarn_sync::SyncError::Kind;

constexpr std::string_view kNoLongerAccepted = qarn_sync::blobs::kDeviceNotAccepted;
constexpr std::string_view kOutOfSpace =
    "The sync server is out of space for your devices. Sync tries again on its own.";
constexpr std::string_view kOnThisDevice = "Sync ran into a problem on this device. It tries again on its own.";
constexpr std::string_view kLoopUnreachable = qarn_sync::cloud::kUnreachableSentence;
constexpr std::string_view kLoopTurnedDown = "The sync server turned down a request. Sync tries again on its own.";

// The beginnings of the display texts of an unreachable server and of a
// refusal, which the loop stores as its last failure.
constexpr std::string_view kUnreachableText = "the sync server could not be reached";
constexpr std::string_view kRefusedText = "the sync server refused the request";

// Server codes after which asking again cannot help.
constexpr std::array<std::string_view, 5> kLastingCodes{
    qarn_sync::cloud::codes::kNoDevice, qarn_sync::cloud::codes::kSignedOut, qarn_sync::cloud::codes::kDeviceInUse,
    qarn_sync::cloud::codes::kSignInNeeded, qarn_sync::cloud::codes::kDeviceRemoved};

// The loop's refusal, from what follows "the sync server refused the
// request" in its display text: " (STATUS): MESSAGE".
std::string loop_refusal_sentence(std::string_view rest) {
  if (const auto colon = rest.find("): "); colon != std::string_view::npos) {
    const auto message = rest.substr(colon + 3);
    if (qarn_sync::cloud::is_sentence(message)) return std::string(message);
  }
  if (rest.size() < 6) return std::string(kLoopTurnedDown);
  if (rest.starts_with(" (401)") || rest.starts_with(" (403)")) return std::string(kNoLongerAccepted);
  if (rest.starts_with(" (507)")) return std::string(kOutOfSpace);
  return std::string(kLoopTurnedDown);
}

// The sentence shown for the loop's stored failure text.
std::string loop_sentence(std::string_view text) {
  if (text.starts_with(kUnreachableText)) return std::string(kLoopUnreachable);
  if (text.starts_with(kRefusedText)) return loop_refusal_sentence(text.substr(kRefusedText.size()));
  // These are the user's sentences already.
  if (text == qarn_sync::kNotAvailable || qarn_sync::folder::is_folder_sentence(text) ||
      qarn_sync::cloud::is_sentence(text) || qarn_sync::client::is_unreadable_sentence(text))
    return std::string(text);
  return std::string(kOnThisDevice);
}

}  // namespace

std::string_view sync_category(const qarn_sync::SyncError& error) {
  switch (error.kind()) {
    case Kind::Core:
      return "database";
    case Kind::Sealed:
      return "crypto";
    case Kind::Unreachable:
      return "network";
    case Kind::Refused:
      return "relay refused";
    case Kind::Protocol:
      return "invalid";
    case Kind::Rejected:
      return "pairing";
    case Kind::Config:
      return "config";
  }
  return "config";
}

std::string sync_error(const qarn_sync::SyncError& error) {
  // Only the word: the error's text may hold a server's reply.
  qarn_log::warn(kSyncTarget, "sync: {}", sync_category(error));
  if (error.is(Kind::Refused)) {
    if (qarn_sync::cloud::is_sentence(error.text())) return error.text();
    if (error.code())
      if (auto said = qarn_sync::cloud::sentence(error.status(), *error.code())) return std::string(*said);
  }
  switch (error.kind()) {
    case Kind::Rejected:
    case Kind::Config:
      return error.text();
    case Kind::Refused:
      if (error.status() == 401 || error.status() == 403) return std::string(kNoLongerAccepted);
      if (error.status() == 507) return std::string(kOutOfSpace);
      return "The sync server turned down the request. Try again later.";
    case Kind::Core:
      return error.core_error() != nullptr ? commands::database_sentence(*error.core_error())
                                           : std::string(commands::kDatabaseFailed);
    case Kind::Unreachable:
      return "The sync server could not be reached. Check the address and the network, then try again.";
    case Kind::Sealed:
    case Kind::Protocol:
      break;
  }
  return std::string(kOnThisDevice);
}

bool lasting_refusal(const qarn_sync::SyncError& error) {
  if (error.is(Kind::Config)) return true;
  if (!error.is(Kind::Refused)) return false;
  if (error.status() == 401) return true;
  return error.code() && std::ranges::find(kLastingCodes, *error.code()) != kLastingCodes.end();
}

SyncView view(const std::optional<RunningStatus>& running, const std::optional<std::string>& problem) {
  SyncView out;
  if (!running) {
    out.error = problem;
    return out;
  }
  out.configured = true;
  out.relay_url = running->address;
  out.device_id = running->device_id;
  out.last_sync_at = running->last_sync_at;
  out.pending = static_cast<std::uint32_t>(std::min<std::uint64_t>(running->pending, UINT32_MAX));
  if (running->failure) out.error = loop_sentence(*running->failure);
  return out;
}

}  // namespace corvane::commands::sync
