// The JSON layouts of two desktop transcription applications, known exactly:
// the recording folders of Meetily (metadata, transcript segments and an
// optional speaker diarization, matched by overlap) and the transcript files
// of Vibe (times in hundredths of a second). Unlike the generic reader these
// are strict about their records: a listed key repeated in one object or a
// missing required key refuses the file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "qarn_import/json_reader.hpp"
#include "qarn_import/json.hpp"
#include "qarn_import/labels.hpp"
#include "qarn_import/time.hpp"
#include "qarn_import/timing.hpp"
#include "qarn_import/unicode.hpp"
#include "qarn_support/text.hpp"
#include "json_times.hpp"

namespace qarn_import::json {
namespace {

constexpr std::string_view kExpectedObject = "expected an object";

// Reads the top-level object of one file with `read`; the error text when
// the file is not one well-formed object of the expected shape.
template <class Read>
std::optional<std::string> read_file(std::string_view text, Read&& read) {
  if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '{') return std::string(kExpectedObject);
  Reader r(text);
  read(r);
  r.finish();
  if (!r.ok()) return r.where();
  return std::nullopt;
}

std::optional<std::int64_t> to_ms(double ms) {
  ms = std::round(ms);
  if (!(ms >= 0 && ms < kMaxMs)) return std::nullopt;
  return static_cast<std::int64_t>(ms);
}

std::optional<std::int64_t> seconds_ms(const std::optional<double>& seconds) {
  if (!seconds) return std::nullopt;
  return to_ms(*seconds * 1000);
}

std::optional<double> number_of(const std::optional<Scalar>& value) {
  return value ? scalar_number(*value) : std::nullopt;
}

std::optional<When> when_of(const std::optional<Scalar>& value) {
  if (!value || !value->text()) return std::nullopt;
  return time::parse_iso(*value->text());
}

std::optional<std::string> collapsed_text(const std::optional<Scalar>& value) {
  if (!value || !value->text()) return std::nullopt;
  std::string text = collapse(*value->text());
  if (text.empty()) return std::nullopt;
  return text;
}

struct MeetilyMeta {
  std::optional<Scalar> meeting_name, created_at, duration_seconds;
};

struct MeetilySegment {
  std::optional<Scalar> text, audio_start_time, audio_end_time, speaker;
};

struct DiarizedSegment {
  std::string speaker_key;
  double start_seconds = 0;
  double end_seconds = 0;
};

MeetilyMeta read_meta(Reader& r) {
  MeetilyMeta m;
  read_record(r, {"meeting_name", "created_at", "duration_seconds"}, [&](std::size_t i) {
    auto value = optional_scalar(r);
    (i == 0 ? m.meeting_name : i == 1 ? m.created_at : m.duration_seconds) = std::move(value);
  });
  return m;
}

std::vector<MeetilySegment> read_meetily_segments(Reader& r) {
  std::vector<MeetilySegment> segments;
  auto seen = read_record(r, {"segments"}, [&](std::size_t) {
    read_list(r, [&] {
      MeetilySegment s;
      read_record(r, {"text", "audio_start_time", "audio_end_time", "speaker"}, [&](std::size_t i) {
        auto value = optional_scalar(r);
        (i == 0 ? s.text : i == 1 ? s.audio_start_time : i == 2 ? s.audio_end_time : s.speaker) = std::move(value);
      });
      segments.push_back(std::move(s));
    });
  });
  require(r, seen, 1);
  return segments;
}

std::vector<DiarizedSegment> read_diarization(Reader& r) {
  std::vector<DiarizedSegment> segments;
  read_record(r, {"diarized_segments"}, [&](std::size_t) {
    read_list(r, [&] {
      DiarizedSegment d;
      auto seen = read_record(r, {"speaker_key", "start_seconds", "end_seconds"}, [&](std::size_t i) {
        if (i == 0) {
          d.speaker_key = r.read_string().value_or("");
        } else {
          double v = r.read_number().value_or(0);
          if (!std::isfinite(v)) r.fail_here();
          (i == 1 ? d.start_seconds : d.end_seconds) = v;
        }
      });
      require(r, seen, 0b111);
      segments.push_back(std::move(d));
    });
  });
  return segments;
}

// The diarized speaker who overlaps a segment most; at equal totals the one
// met first. `diarization` is sorted by start.
std::optional<std::string> diarized_speaker(const std::vector<DiarizedSegment>& diarization, double start,
                                            double end) {
  std::vector<std::pair<std::string_view, double>> totals;
  for (const auto& d : diarization) {
    if (d.start_seconds >= end) break;
    double overlap = std::min(d.end_seconds, end) - std::max(d.start_seconds, start);
    if (!(overlap > 0)) continue;
    auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == d.speaker_key; });
    if (it == totals.end()) {
      totals.emplace_back(d.speaker_key, overlap);
    } else {
      it->second += overlap;
    }
  }
  const std::pair<std::string_view, double>* best = nullptr;
  for (const auto& t : totals)
    if (!best || t.second > best->second) best = &t;
  if (!best) return std::nullopt;
  auto label = uni::trim(best->first);
  if (label.empty()) return std::nullopt;
  return std::string(label);
}

// Meetily records which side of the call a segment came from.
std::optional<std::string> source_label(const std::optional<Scalar>& value) {
  if (!value || !value->text()) return std::nullopt;
  auto label = uni::trim(*value->text());
  if (label.empty()) return std::nullopt;
  for (std::string_view mic : {"mic", "microphone"})
    if (qarn_support::iequals_ascii(label, mic)) return "Mic";
  for (std::string_view system : {"system", "speaker", "speakers", "system_audio"})
    if (qarn_support::iequals_ascii(label, system)) return "System";
  return std::string(label);
}

std::optional<std::string> title_of(std::string title) {
  if (labels::is_generic_title(title)) return std::nullopt;
  return title;
}

}  // namespace

TranscriptResult parse_meetily(std::string_view metadata, std::string_view transcripts,
                               std::optional<std::string_view> diarization) {
  MeetilyMeta meta;
  if (auto error = read_file(metadata, [&](Reader& r) { meta = read_meta(r); }))
    return std::unexpected(ParseError::json(*error));
  std::vector<MeetilySegment> segments;
  if (auto error = read_file(transcripts, [&](Reader& r) { segments = read_meetily_segments(r); }))
    return std::unexpected(ParseError::json(*error));
  // A damaged diarization is not worth refusing the recording for: the
  // segments keep the speakers they carry.
  std::vector<DiarizedSegment> speakers;
  if (diarization && read_file(*diarization, [&](Reader& r) { speakers = read_diarization(r); })) speakers.clear();
  std::erase_if(speakers, [](const DiarizedSegment& d) { return !(d.end_seconds > d.start_seconds); });
  std::stable_sort(speakers.begin(), speakers.end(),
                   [](const auto& a, const auto& b) { return a.start_seconds < b.start_seconds; });

  Transcript t;
  t.format = Format::Meetily;
  if (meta.meeting_name && meta.meeting_name->text()) t.title = title_of(*meta.meeting_name->text());
  t.when = when_of(meta.created_at);
  if (auto seconds = number_of(meta.duration_seconds)) {
    double ms = std::round(*seconds * 1000);
    if (ms > 0 && ms < kMaxMs) t.duration_ms = static_cast<std::int64_t>(ms);
  }
  for (const auto& s : segments) {
    auto text = collapsed_text(s.text);
    if (!text) continue;
    auto start = number_of(s.audio_start_time);
    auto end = number_of(s.audio_end_time);
    std::optional<std::string> speaker;
    if (start && end) speaker = diarized_speaker(speakers, *start, *end);
    if (!speaker) speaker = source_label(s.speaker);
    t.turns.push_back({std::move(speaker), seconds_ms(start), seconds_ms(end), std::move(*text)});
  }
  timing::finish_timing(t);
  return t;
}

TranscriptResult parse_vibe(std::string_view text) {
  struct VibeSegment {
    std::optional<Scalar> start, stop, text, speaker;
  };
  std::optional<Scalar> name, created_at;
  std::vector<VibeSegment> segments;
  auto error = read_file(text, [&](Reader& r) {
    auto seen = read_record(r, {"name", "createdAt", "segments"}, [&](std::size_t i) {
      if (i < 2) {
        (i == 0 ? name : created_at) = optional_scalar(r);
        return;
      }
      read_list(r, [&] {
        VibeSegment s;
        read_record(r, {"start", "stop", "text", "speaker"}, [&](std::size_t k) {
          (k == 0 ? s.start : k == 1 ? s.stop : k == 2 ? s.text : s.speaker) = optional_scalar(r);
        });
        segments.push_back(std::move(s));
      });
    });
    require(r, seen, 0b100);
  });
  if (error) return std::unexpected(ParseError::json(*error));

  Transcript t;
  t.format = Format::Vibe;
  if (name && name->text()) t.title = title_of(std::string(uni::trim(*name->text())));
  t.when = when_of(created_at);
  // Vibe writes times in hundredths of a second.
  auto hundredths_ms = [](const std::optional<Scalar>& v) -> std::optional<std::int64_t> {
    auto n = number_of(v);
    if (!n) return std::nullopt;
    return to_ms(*n / 100 * 1000);
  };
  for (const auto& s : segments) {
    auto body = collapsed_text(s.text);
    if (!body) continue;
    std::optional<std::string> speaker = s.speaker ? s.speaker->speaker() : std::nullopt;
    t.turns.push_back({std::move(speaker), hundredths_ms(s.start), hundredths_ms(s.stop), std::move(*body)});
  }
  timing::finish_timing(t);
  return t;
}

}  // namespace qarn_import::json
