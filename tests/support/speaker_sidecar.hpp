// The speaker sidecar: a JSON file beside an audio file that tells the fake
// engine (lib/qarn-engine-proto/tests/fake_engine) who speaks when in that
// audio and with what voice, so that tests can run whole meetings with known
// speakers through the real programs without speech models:
//
//   {"turns": [{"start_ms": 0, "end_ms": 4000, "speaker": 0}, ...],
//    "voices": {"0": [192 floats], "1": [...]},
//    "space": "titanet-large-v1", "model": "fake-speakers",
//    "vad": {"spans_ms": [[0, 4000], ...], "speech_ms": 4000, "audio_ms": 9000},
//    "embed_speech_ms": 3500}
//
// "voices", "space", "model", "vad" and "embed_speech_ms" may be left out:
// without "vad" the engine answers voice activity with its fixed answer,
// without "embed_speech_ms" a voice's speech time is the length of the
// requested spans. The engine looks for "<audio>.json" first, then for
// "<folder>/<file name up to its first dot>.json", the one sidecar that every
// form of a track finds ("mic.flac" and the masked copy "mic.speakers.wav"
// both find "mic.json"), and last for "<folder>/<folder name>.json", the
// sidecar of every file of a folder whose file names a test cannot know
// ("enroll/enroll.json" for the recordings of voice enrolment);
// write_speaker_sidecar writes the track's one, write_sidecar any.
//
// Uses nlohmann-json: its includer links it.
#pragma once

#include <charconv>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_text.hpp"
#include "qarn_engine_proto/types.hpp"

namespace qarn_test {

inline constexpr std::string_view kSidecarSpace = "titanet-large-v1";
inline constexpr std::string_view kSidecarModel = "fake-speakers";

using Voice = std::vector<float>;

struct SpeakerSidecar {
  std::vector<qarn_engine_proto::DiarTurn> turns;  // in the order the engine answers them
  std::map<std::uint32_t, Voice> voices;           // by speaker number
  std::string space{kSidecarSpace};
  std::string model{kSidecarModel};
  // What "vad" answers; none: the engine's fixed answer.
  std::optional<qarn_engine_proto::VadResult> vad;
  // The speech time of "embed" answers; none: the length of the spans asked for.
  std::optional<std::uint64_t> embed_speech_ms;
};

// "<audio>.json": the sidecar of this one file.
inline std::filesystem::path file_sidecar_path(const std::filesystem::path& audio) {
  std::filesystem::path out = audio;
  out += ".json";
  return out;
}

// "<folder>/<file name up to its first dot>.json": the sidecar every form of
// a track shares.
inline std::filesystem::path track_sidecar_path(const std::filesystem::path& audio) {
  const std::string name = audio.filename().string();
  return audio.parent_path() / (name.substr(0, name.find('.')) + ".json");
}

// "<folder>/<folder name>.json": the sidecar every file of the folder shares.
inline std::filesystem::path folder_sidecar_path(const std::filesystem::path& audio) {
  const std::filesystem::path folder = audio.parent_path();
  return folder / (folder.filename().string() + ".json");
}

// Writes `sidecar` to `path`.
[[nodiscard]] inline std::expected<void, std::string> write_sidecar(const std::filesystem::path& path,
                                                                    const SpeakerSidecar& sidecar) {
  nlohmann::json doc;
  doc["turns"] = nlohmann::json::array();
  for (const auto& t : sidecar.turns)
    doc["turns"].push_back({{"start_ms", t.start_ms}, {"end_ms", t.end_ms}, {"speaker", t.speaker}});
  doc["voices"] = nlohmann::json::object();
  for (const auto& [speaker, voice] : sidecar.voices) doc["voices"][std::to_string(speaker)] = voice;
  doc["space"] = sidecar.space;
  doc["model"] = sidecar.model;
  if (sidecar.vad)
    doc["vad"] = {{"spans_ms", sidecar.vad->spans_ms},
                  {"speech_ms", sidecar.vad->speech_ms},
                  {"audio_ms", sidecar.vad->audio_ms}};
  if (sidecar.embed_speech_ms) doc["embed_speech_ms"] = *sidecar.embed_speech_ms;

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << doc.dump() << '\n';
  out.close();
  if (!out) return std::unexpected("cannot write " + path.string());
  return {};
}

// Writes the sidecar of `audio`'s track (track_sidecar_path) with the fixed
// fake model name.
[[nodiscard]] inline std::expected<void, std::string> write_speaker_sidecar(
    const std::filesystem::path& audio, const std::vector<qarn_engine_proto::DiarTurn>& turns,
    const std::map<std::uint32_t, Voice>& voices, std::string_view space = kSidecarSpace) {
  return write_sidecar(track_sidecar_path(audio),
                       SpeakerSidecar{.turns = turns, .voices = voices, .space = std::string(space)});
}

namespace sidecar_detail {

// Unsigned integers only: nlohmann would turn -1 or 2.5 into some unsigned
// value without a word.
inline bool unsigned_at(const nlohmann::json& object, const char* key, std::uint64_t& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return false;
  out = it->get<std::uint64_t>();
  return true;
}

inline std::optional<std::uint32_t> speaker_number(std::string_view text) {
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The spans of a "vad" member: [start, end] pairs of unsigned integers.
inline bool spans_at(const nlohmann::json& object, std::vector<qarn_engine_proto::SpanMs>& out) {
  const auto it = object.find("spans_ms");
  if (it == object.end() || !it->is_array()) return false;
  for (const auto& span : *it) {
    if (!span.is_array() || span.size() != 2 || !span[0].is_number_unsigned() || !span[1].is_number_unsigned())
      return false;
    out.emplace_back(span[0].get<std::uint64_t>(), span[1].get<std::uint64_t>());
  }
  return true;
}

// A text member that may be left out, then `fallback`.
inline std::optional<std::string> text_or(const nlohmann::json& doc, const char* key, std::string_view fallback) {
  const auto it = doc.find(key);
  if (it == doc.end()) return std::string(fallback);
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace sidecar_detail

// Reads a sidecar; the error says what in it is wrong.
[[nodiscard]] inline std::expected<SpeakerSidecar, std::string> read_speaker_sidecar(
    const std::filesystem::path& file) {
  using sidecar_detail::unsigned_at;
  const auto doc = nlohmann::json::parse(file_text(file), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected("not a JSON object");

  SpeakerSidecar out;
  const auto turns = doc.find("turns");
  if (turns == doc.end() || !turns->is_array()) return std::unexpected(R"("turns" is not a list)");
  for (std::size_t i = 0; i < turns->size(); ++i) {
    const auto& turn = (*turns)[i];
    qarn_engine_proto::DiarTurn read;
    std::uint64_t speaker = 0;
    if (!turn.is_object() || !unsigned_at(turn, "start_ms", read.start_ms) ||
        !unsigned_at(turn, "end_ms", read.end_ms) || !unsigned_at(turn, "speaker", speaker) ||
        speaker > std::numeric_limits<std::uint32_t>::max())
      return std::unexpected("turn " + std::to_string(i) + " needs unsigned start_ms, end_ms and 32-bit speaker");
    read.speaker = static_cast<std::uint32_t>(speaker);
    out.turns.push_back(read);
  }

  if (const auto voices = doc.find("voices"); voices != doc.end()) {
    if (!voices->is_object()) return std::unexpected(R"("voices" is not an object)");
    for (const auto& [key, values] : voices->items()) {
      const auto speaker = sidecar_detail::speaker_number(key);
      if (!speaker) return std::unexpected("voice key \"" + key + "\" is not a speaker number");
      if (!values.is_array()) return std::unexpected("voice " + key + " is not a list");
      Voice voice;
      for (const auto& v : values) {
        if (!v.is_number()) return std::unexpected("voice " + key + " holds a value that is not a number");
        voice.push_back(v.get<float>());
      }
      out.voices[*speaker] = std::move(voice);
    }
  }

  if (const auto vad = doc.find("vad"); vad != doc.end()) {
    qarn_engine_proto::VadResult read;
    if (!vad->is_object() || !sidecar_detail::spans_at(*vad, read.spans_ms) ||
        !unsigned_at(*vad, "speech_ms", read.speech_ms) || !unsigned_at(*vad, "audio_ms", read.audio_ms))
      return std::unexpected(R"("vad" needs "spans_ms" pairs and unsigned "speech_ms" and "audio_ms")");
    out.vad = std::move(read);
  }
  if (doc.contains("embed_speech_ms")) {
    std::uint64_t speech_ms = 0;
    if (!unsigned_at(doc, "embed_speech_ms", speech_ms)) return std::unexpected(R"("embed_speech_ms" is not unsigned)");
    out.embed_speech_ms = speech_ms;
  }

  auto space = sidecar_detail::text_or(doc, "space", kSidecarSpace);
  auto model = sidecar_detail::text_or(doc, "model", kSidecarModel);
  if (!space || !model) return std::unexpected(R"("space" and "model" must be texts)");
  out.space = std::move(*space);
  out.model = std::move(*model);
  return out;
}

}  // namespace qarn_test
