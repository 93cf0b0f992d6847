// The channel text of a stored voice row, read the same way for gallery
// samples and cached cluster embeddings.
#pragma once

#include <optional>
#include <string>

#include "qarn_core/library/error.hpp"
#include "qarn_identity/channel.hpp"

namespace qarn_core::voiceprints {

// Error::Invalid "voice sample has an unknown channel" for NULL or any text
// that is not exactly "mic", "system" or "mixed".
Result<qarn_identity::Channel> channel_from_row(const std::optional<std::string>& text);

}  // namespace qarn_core::voiceprints
