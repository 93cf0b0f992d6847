// The audio channel a voice sample or cluster was heard on, and how a sample
// came to be stored. Their texts are the `channel` and `source` columns of the
// voice tables; the voice store turns a refused text into its own message.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qarn_identity {

// Ordered by declaration, mic first: samples are grouped by channel in that order.
enum class Channel { Mic, System, Mixed };

enum class SampleSource {
  Auto,       // stored by speaker attribution from an automatic match
  Confirmed,  // the user named the speaker or taught their voice
};

// A text that names no value; carries the text that was given.
struct UnknownText {
  std::string text;
  friend bool operator==(const UnknownText&, const UnknownText&) = default;
};

std::string_view to_text(Channel channel);
std::string_view to_text(SampleSource source);

// Exact texts only, case and all, no trimming.
std::expected<Channel, UnknownText> channel_from_text(std::string_view text);
std::expected<SampleSource, UnknownText> sample_source_from_text(std::string_view text);

}  // namespace qarn_identity
