#include "qarn_core/account/account_state.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "qarn_import/json_reader.hpp"

namespace qarn_core::account {
namespace {

using qarn_import::json::Reader;

std::optional<std::int64_t> read_whole_number(Reader& reader) {
  const auto text = reader.read_number_text();
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// The session object; none when it is not one the record may hold.
std::optional<Session> read_session(Reader& reader) {
  if (!reader.begin_object()) return std::nullopt;
  std::optional<std::string> email;
  std::optional<std::int64_t> signed_in_at;
  while (const auto key = reader.next_key()) {
    if (*key == "email") {
      if (email) return std::nullopt;
      email = reader.read_string();
      if (!email) return std::nullopt;
    } else if (*key == "signed_in_at") {
      if (signed_in_at) return std::nullopt;
      signed_in_at = read_whole_number(reader);
      if (!signed_in_at) return std::nullopt;
    } else {
      reader.skip();
    }
  }
  if (!reader.ok() || !email || !signed_in_at) return std::nullopt;
  return Session{std::move(*email), *signed_in_at};
}

}  // namespace

std::string to_json(const AccountState& state) {
  nlohmann::ordered_json out;
  if (state.session) {
    out["session"] = nlohmann::ordered_json{{"email", state.session->email},
                                            {"signed_in_at", state.session->signed_in_at}};
  } else {
    out["session"] = nullptr;
  }
  out["onboarding_done"] = state.onboarding_done;
  return out.dump();
}

std::optional<AccountState> from_json(std::string_view text) {
  Reader reader(text);
  if (!reader.begin_object()) return std::nullopt;
  AccountState state;
  bool seen_session = false;
  bool seen_onboarding = false;
  while (const auto key = reader.next_key()) {
    if (*key == "session") {
      if (std::exchange(seen_session, true)) return std::nullopt;
      if (reader.peek() == Reader::Kind::Null) {
        reader.skip();
        continue;
      }
      state.session = read_session(reader);
      if (!state.session) return std::nullopt;
    } else if (*key == "onboarding_done") {
      if (std::exchange(seen_onboarding, true)) return std::nullopt;
      const auto done = reader.read_bool();
      if (!done) return std::nullopt;
      state.onboarding_done = *done;
    } else {
      reader.skip();
    }
  }
  reader.finish();
  if (!reader.ok()) return std::nullopt;
  return state;
}

SecretResult<AccountState> load(const std::filesystem::path& data_dir) {
  auto stored = secrets::get(data_dir, kStateSecret);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return AccountState{};
  auto state = from_json((*stored)->text());
  if (!state) return std::unexpected(SecretError(SecretError::Kind::Unreadable, std::string(kStateUnreadable)));
  return std::move(*state);
}

SecretResult<> save(const std::filesystem::path& data_dir, const AccountState& state) {
  std::string text;
  try {
    text = to_json(state);
  } catch (const nlohmann::json::exception&) {
    // An e-mail address that is not UTF-8 cannot be written as JSON.
    return std::unexpected(SecretError(SecretError::Kind::FileFailed, std::string(kStateNotWritten)));
  }
  return secrets::set(data_dir, kStateSecret, text);
}

}  // namespace qarn_core::account
