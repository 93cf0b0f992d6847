// The JSON writers of the page's records: members in their declared order,
// "or null" members always present, "omitted when" members left out.
#include "corvane/views/dto.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "qarn_support/shortest_float.hpp"
#include "views/dto_json.hpp"

namespace corvane::dto {

using nlohmann::ordered_json;

namespace {

template <class T, class F>
ordered_json array_of(const std::vector<T>& items, F write) {
  auto out = ordered_json::array();
  for (const auto& item : items) out.push_back(write(item));
  return out;
}

// A confidence is stored in single precision; written through its shortest
// decimal form so the page reads 0.9, not 0.8999999761581421.
ordered_json confidence(const std::optional<float>& conf) {
  if (!conf) return nullptr;
  return std::stod(fmt::format("{}", *conf));
}

ordered_json json_of(const MeetingSummary& m) {
  return {{"id", m.id},
          {"title", or_null(m.title)},
          {"summary", or_null(m.summary)},
          {"startedAt", m.started_at},
          {"durationMs", m.duration_ms},
          {"endedAt", or_null(m.ended_at)},
          {"source", m.source},
          {"collectionId", or_null(m.collection_id)},
          {"status", m.status},
          {"error", or_null(m.error)},
          {"audioToTranscribe", m.audio_to_transcribe},
          {"waitsForRoom", m.waits_for_room},
          {"roomNeeded", or_null(m.room_needed)},
          {"beingDeleted", m.being_deleted},
          {"speakers", array_of(m.speakers, [](const SpeakerRef& s) { return json_of(s); })},
          {"turns", array_of(m.turns, [](const TurnRef& t) { return json_of(t); })}};
}

ordered_json json_of(const Track& t) {
  return {{"kind", t.kind}, {"path", t.path}, {"sampleRate", or_null(t.sample_rate)},
          {"durationMs", or_null(t.duration_ms)}};
}

// A text as the JSON library writes it. Plain ASCII with nothing to
// escape, as most words are, is copied as it is; anything else goes
// through the library, which escapes it and mends broken UTF-8.
void append_string(std::string& out, std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
  });
  if (!plain) {
    out += dump(std::string(text));
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// A confidence in the form confidence() gives the JSON library: the
// float's shortest decimal, with ".0" on a whole number as it writes one.
void append_confidence(std::string& out, const std::optional<float>& conf) {
  if (!conf) {
    out += "null";
    return;
  }
  // Formatted on the stack: this runs once per word.
  std::array<char, 32> buffer{};
  const auto written = fmt::format_to_n(buffer.data(), buffer.size(), "{}", *conf);
  const std::string_view shortest(buffer.data(), std::min(written.size, buffer.size()));
  if (shortest.find_first_not_of("-0123456789") == std::string_view::npos) {
    out += shortest;
    out += ".0";
  } else if (shortest.find_first_not_of("-0123456789.") == std::string_view::npos) {
    out += shortest;
  } else {
    out += dump(confidence(conf));
  }
}

void append_int(std::string& out, std::int64_t value) {
  const fmt::format_int text(value);
  out.append(text.data(), text.size());
}

// A long meeting's words are most of its record (about 30,000 in three
// hours), so they are written straight into the text: building a JSON value
// for each first took most of the meeting page's read. The members and
// their forms are the ones a JSON value of each would write.
std::string words_json(const std::vector<Word>& words) {
  std::string out;
  out.reserve(words.size() * 112 + 2);
  out += '[';
  for (const Word& w : words) {
    if (out.size() > 1) out += ',';
    out += "{\"trackKind\":";
    append_string(out, w.track_kind);
    out += ",\"idx\":";
    append_int(out, w.idx);
    out += ",\"startMs\":";
    append_int(out, w.start_ms);
    out += ",\"endMs\":";
    append_int(out, w.end_ms);
    out += ",\"text\":";
    append_string(out, w.text);
    out += ",\"conf\":";
    append_confidence(out, w.conf);
    out += ",\"speakerKey\":";
    if (w.speaker_key)
      append_string(out, *w.speaker_key);
    else
      out += "null";
    out += '}';
  }
  out += ']';
  return out;
}

ordered_json json_of(const Turn& t) {
  return {{"id", t.id},           {"trackKind", t.track_kind}, {"speakerKey", or_null(t.speaker_key)},
          {"startMs", t.start_ms}, {"endMs", t.end_ms},        {"text", t.text}};
}

ordered_json json_of(const ImportedView& v) {
  return {{"kind", v.kind}, {"receipt", v.receipt}, {"timing", v.timing}, {"attendees", v.attendees}};
}

ordered_json json_of(const ImportedTurnView& v) {
  return {{"speaker", or_null(v.speaker)},
          {"startMs", or_null(v.start_ms)},
          {"endMs", or_null(v.end_ms)},
          {"text", v.text}};
}

}  // namespace

std::string dump(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string with_raw_member(std::string dumped, std::string_view key, std::string_view raw) {
  const std::string placeholder = fmt::format("\"{}\":null", key);
  const auto at = dumped.find(placeholder);
  if (at != std::string::npos) dumped.replace(at + placeholder.size() - 4, 4, raw);
  return dumped;
}

std::string float_list_json(std::span<const float> values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += qarn_support::shortest_float_json(values[i]);
  }
  return out + "]";
}

ordered_json json_of(const SpeakerRef& s) {
  ordered_json out = {{"key", s.key}, {"name", s.name}, {"colorIdx", or_null(s.color_idx)}};
  if (s.person_id) out["personId"] = *s.person_id;
  if (s.state) out["state"] = *s.state;
  if (s.is_owner) out["isOwner"] = true;
  return out;
}

ordered_json json_of(const TurnRef& t) {
  return {{"speakerKey", t.speaker_key}, {"startMs", t.start_ms}, {"endMs", t.end_ms}};
}

std::string to_json(const AppError& value) { return dump({{"message", value.message}}); }

std::string to_json(const Profile& value) { return dump({{"name", value.name}}); }

std::string to_json(const Updated& value) { return dump({{"id", value.id}}); }

std::string to_json(const Progress& value) {
  return with_raw_member(dump({{"id", value.id}, {"stage", value.stage}, {"fraction", nullptr}}), "fraction",
                         qarn_support::shortest_float_json(value.fraction));
}

std::string to_json(const SpeakerRef& value) { return dump(json_of(value)); }

std::string to_json(const std::vector<MeetingSummary>& rows) {
  return dump(array_of(rows, [](const MeetingSummary& m) { return json_of(m); }));
}

std::string to_json(const MeetingDetail& d) {
  ordered_json out = {
      {"meeting", json_of(d.meeting)},
      {"endedAt", or_null(d.ended_at)},
      {"engine", or_null(d.engine)},
      {"error", or_null(d.error)},
      {"tracks", array_of(d.tracks, [](const Track& t) { return json_of(t); })},
      {"mixPath", or_null(d.mix_path)},
      {"audioOnServer", d.audio_on_server},
      {"recordingReady", d.recording_ready},
      {"playableMs", or_null(d.playable_ms)},
      {"audioToTranscribe", d.audio_to_transcribe},
      {"words", nullptr},
      {"turns", array_of(d.turns, [](const Turn& t) { return json_of(t); })},
      {"speakers", array_of(d.speakers, [](const SpeakerRef& s) { return json_of(s); })},
      {"summaryMd", or_null(d.summary_md)},
      {"summaryAgent", or_null(d.summary_agent)},
      {"formatLabel", or_null(d.format_label)},
  };
  if (d.imported) out["imported"] = json_of(*d.imported);
  if (d.imported_turns)
    out["importedTurns"] = array_of(*d.imported_turns, [](const ImportedTurnView& v) { return json_of(v); });
  return with_raw_member(dump(out), "words", words_json(d.words));
}

std::string to_json(const std::vector<Word>& words) { return words_json(words); }

std::string to_json(const std::vector<MeetingHits>& meetings) {
  return dump(array_of(meetings, [](const MeetingHits& m) -> ordered_json {
    return {{"meetingId", m.meeting_id},
            {"passages", m.passages},
            {"hits", array_of(m.hits, [](const SearchHit& h) -> ordered_json {
               return {{"meetingId", h.meeting_id}, {"turnId", h.turn_id}, {"snippet", h.snippet},
                       {"startMs", or_null(h.start_ms)}};
             })}};
  }));
}

std::string to_json(const std::vector<Collection>& collections) {
  return dump(array_of(collections, [](const Collection& c) -> ordered_json {
    return {{"id", c.id},
            {"name", c.name},
            {"parentId", or_null(c.parent_id)},
            {"colorIdx", or_null(c.color_idx)},
            {"count", c.count},
            {"agentName", or_null(c.agent_name)}};
  }));
}

std::string to_json(const SidebarCounts& value) {
  return dump({{"needsYou", value.needs_you},
               {"people", value.people},
               {"followUps", value.follow_ups},
               {"calendarToday", or_null(value.calendar_today)}});
}

}  // namespace corvane::dto
