// The hosted service's refusal codes and the user sentences they stand for.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "qarn_support/utf8.hpp"
#include "qarn_sync/cloud/account_session.hpp"
#include "qarn_sync/cloud/recovery.hpp"
#include "qarn_sync/cloud/service.hpp"
#include "qarn_sync/relay_api.hpp"
#include "relay_api/json_read.hpp"

namespace qarn_sync::cloud {
namespace {

struct CodeSentence {
  std::string_view code;
  std::string_view sentence;
};

constexpr std::string_view kGoneSentence =
    "This device no longer syncs with your account. It was removed on another device, or sync was reset. Choose "
    "Disconnect, then connect again.";
constexpr std::string_view kOtherKeySentence =
    "This device has a different sync key than your account. Choose Disconnect, then connect again.";

constexpr std::array<CodeSentence, 17> kCodeSentences{{
    {codes::kBusy, "The sync server is busy. Sync tries again on its own."},
    {codes::kRateLimited, "The sync server is busy. Sync tries again in a minute."},
    {codes::kDayLimit, "Your account reached today's sync limit. Sync carries on by itself after midnight UTC."},
    {codes::kSyncPaused,
     "Syncing through Orvek accounts is paused for today. It carries on by itself after midnight UTC."},
    {codes::kQuotaFull,
     "Your Orvek account has used all its sync storage. Remove meetings you no longer need, or ask for more space."},
    {codes::kSignedOut, "Sign in to your Orvek account to keep syncing."},
    {codes::kSignInNeeded, "Sign in with your email on this device to sync through your Orvek account."},
    {codes::kNoDevice, kGoneSentence},
    {codes::kNoKey, kGoneSentence},
    {codes::kDeviceRemoved,
     "This device was removed from sync on another device. Choose Disconnect, then connect again."},
    {codes::kDeviceInUse,
     "This device's sync identity is in use on another computer. Choose Disconnect, then connect again."},
    {codes::kWrongKey, kOtherKeySentence},
    {codes::kKeyChanged, kOtherKeySentence},
    {codes::kServerFull, "The sync server is out of space right now. Sync tries again later on its own."},
    {codes::kLeaseLimit, "Too many hand-offs are open at once. Try again later."},
    {codes::kTooLarge, "A change was too large to sync."},
    {codes::kProofNeeded, "The sync server could not confirm this device yet. Sync tries again on its own."},
}};

constexpr std::array<std::string_view, 6> kOtherSentences{
    kSignInToSync, kUnreachableSentence, kWrongRecoveryCode, kTurnedDown, kNoRecoveryCode, kNotConnecting,
};

constexpr std::size_t kLongestCode = 32;
constexpr std::size_t kLongestRefusalText = 200;
constexpr std::string_view kUnusableKeyError = "public_key is not a usable X25519 public key";

const CodeSentence* known_code(std::string_view code) {
  const auto found = std::find_if(kCodeSentences.begin(), kCodeSentences.end(),
                                  [&](const CodeSentence& known) { return known.code == code; });
  return found == kCodeSentences.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::string> reply_code(const nlohmann::json& reply) {
  auto code = relay_json::text(reply, "code");
  if (!code || code->empty() || code->size() > kLongestCode ||
      code->find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos)
    return std::nullopt;
  return code;
}

std::optional<std::string_view> code_of(std::uint16_t status, std::optional<std::string_view> code) {
  if (code)
    if (const auto* known = known_code(*code)) return known->code;
  if (status == 401) return codes::kSignedOut;
  return std::nullopt;
}

std::optional<std::string_view> sentence(std::uint16_t status, std::optional<std::string_view> code) {
  const auto canonical = code_of(status, code);
  if (!canonical) return std::nullopt;
  return known_code(*canonical)->sentence;
}

bool is_sentence(std::string_view text) {
  return std::any_of(kCodeSentences.begin(), kCodeSentences.end(),
                     [&](const CodeSentence& known) { return known.sentence == text; }) ||
         std::find(kOtherSentences.begin(), kOtherSentences.end(), text) != kOtherSentences.end();
}

SyncError refused(std::uint16_t status, const nlohmann::json& reply) {
  auto code = reply_code(reply);
  std::string message;
  if (auto said = sentence(status, code))
    message = std::string(*said);
  else
    message = std::string(qarn_support::first_chars(relay_json::text(reply, "error").value_or("no reason given"),
                                                    kLongestRefusalText));
  return SyncError::refused(status, std::move(message), std::move(code));
}

bool unusable_key(std::uint16_t status, const nlohmann::json& reply) {
  return status == 400 && relay_json::text(reply, "error") == kUnusableKeyError;
}

bool is_device_id(std::string_view id) { return RelayApi::check_device_path(id).has_value(); }

std::optional<std::string> device_id_of(const nlohmann::json& reply) {
  auto id = relay_json::text(reply, "device_id");
  if (!id || !is_device_id(*id)) return std::nullopt;
  return id;
}

}  // namespace qarn_sync::cloud
