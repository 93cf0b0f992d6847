#include "qarn_identity/channel.hpp"

#include <array>
#include <utility>

namespace qarn_identity {
namespace {

constexpr std::array<std::pair<Channel, std::string_view>, 3> kChannels{{
    {Channel::Mic, "mic"},
    {Channel::System, "system"},
    {Channel::Mixed, "mixed"},
}};

constexpr std::array<std::pair<SampleSource, std::string_view>, 2> kSources{{
    {SampleSource::Auto, "auto"},
    {SampleSource::Confirmed, "confirmed"},
}};

template <typename Value, std::size_t N>
std::string_view text_of(const std::array<std::pair<Value, std::string_view>, N>& table, Value value) {
  for (const auto& [v, text] : table)
    if (v == value) return text;
  return {};
}

template <typename Value, std::size_t N>
std::expected<Value, UnknownText> value_of(const std::array<std::pair<Value, std::string_view>, N>& table,
                                           std::string_view text) {
  for (const auto& [v, t] : table)
    if (t == text) return v;
  return std::unexpected(UnknownText{std::string(text)});
}

}  // namespace

std::string_view to_text(Channel channel) { return text_of(kChannels, channel); }
std::string_view to_text(SampleSource source) { return text_of(kSources, source); }

std::expected<Channel, UnknownText> channel_from_text(std::string_view text) { return value_of(kChannels, text); }
std::expected<SampleSource, UnknownText> sample_source_from_text(std::string_view text) {
  return value_of(kSources, text);
}

}  // namespace qarn_identity
