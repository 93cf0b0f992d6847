#include "voiceprints/row_texts.hpp"

namespace qarn_core::voiceprints {

Result<qarn_identity::Channel> channel_from_row(const std::optional<std::string>& text) {
  if (!text) return fail(Error::invalid("voice sample has an unknown channel"));
  auto channel = qarn_identity::channel_from_text(*text);
  if (!channel) return fail(Error::invalid("voice sample has an unknown channel"));
  return *channel;
}

}  // namespace qarn_core::voiceprints
