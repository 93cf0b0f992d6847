// The configuration's small records: the wiped token, the method's names, the
// sentences of the secrets store, and the text rule of names and domains.
#include <sodium.h>

#include "config/plain_text.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_sync/config.hpp"

namespace qarn_sync {

Token::Token(Token&& other) noexcept : text_(other.text_) { other.wipe(); }

Token& Token::operator=(const Token& other) {
  if (this != &other) {
    wipe();
    text_ = other.text_;
  }
  return *this;
}

Token& Token::operator=(Token&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = other.text_;
    other.wipe();
  }
  return *this;
}

Token::~Token() { wipe(); }

void Token::wipe() {
  // The whole buffer: a longer text may have been held in it before.
  text_.resize(text_.capacity());
  sodium_memzero(text_.data(), text_.size());
  text_.clear();
}

std::string_view method_text(SyncMethod method) {
  switch (method) {
    case SyncMethod::cloud: return "cloud";
    case SyncMethod::self_hosted: return "self_hosted";
    case SyncMethod::folder: return "folder";
  }
  return "self_hosted";
}

namespace config {

Result<SyncMethod> stored_method(const std::optional<std::string>& text) {
  // Configurations saved before the row existed were all self-hosted.
  if (!text || *text == "self_hosted") return SyncMethod::self_hosted;
  if (*text == "folder") return SyncMethod::folder;
  if (*text == "cloud") return SyncMethod::cloud;
  return std::unexpected(
      SyncError::config("The saved sync settings were made by a newer version of the app. Update the app."));
}

SyncError secret_err(const qarn_core::SecretError& error) { return SyncError::config(error.message()); }

}  // namespace config

namespace config_detail {

bool plain_text_within(std::string_view text, std::size_t max_chars) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = qarn_support::next_code_point(text, pos);
    if (cp == qarn_support::kInvalidCodePoint || qarn_support::is_control(cp)) return false;
    if (++count > max_chars) return false;
  }
  return count > 0;
}

}  // namespace config_detail
}  // namespace qarn_sync
