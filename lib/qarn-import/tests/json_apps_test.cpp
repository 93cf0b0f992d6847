// Meetily recording folders and Vibe files, from fixtures written after the
// two applications' key layouts.
#include <gtest/gtest.h>

#include <string>

#include "qarn_import/json.hpp"

namespace qarn_import::json {
namespace {

using Ms = std::optional<std::int64_t>;
using Label = std::optional<std::string>;

constexpr std::string_view kMeta = R"({"meeting_name":"Weekly sync","created_at":"2025-03-04T09:00:00Z",
  "duration_seconds":1800,"audio_file":"recording.wav","extra":[1,{"x":null}]})";

std::string segments(std::string_view body) { return "{\"segments\":[" + std::string(body) + "]}"; }

Transcript meetily(std::string_view meta, std::string_view transcripts,
                   std::optional<std::string_view> diarization = std::nullopt) {
  auto parsed = parse_meetily(meta, transcripts, diarization);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().text());
  return parsed.value_or(Transcript{});
}

TEST(MeetilyFolder, ReadsMetadataAndSegments) {
  auto t = meetily(kMeta, segments(R"({"text":" hello   there ","audio_start_time":1.25,"audio_end_time":"3.5",
      "speaker":"MIC","confidence":0.9})"));
  EXPECT_EQ(t.format, Format::Meetily);
  EXPECT_EQ(t.title, Label("Weekly sync"));
  ASSERT_TRUE(t.when.has_value());
  EXPECT_EQ(std::get<Utc>(*t.when).ms, 1'741'078'800'000);
  EXPECT_EQ(t.duration_ms, Ms(1'800'000));
  ASSERT_EQ(t.turns.size(), 1u);
  EXPECT_EQ(t.turns[0], (TranscriptTurn{"Mic", 1250, 3500, "hello there"}));
  EXPECT_TRUE(t.timed);

  struct Case {
    const char* meta;
    Label title;
    Ms duration;
  };
  const Case cases[] = {
      {R"({"meeting_name":"  Team call ","duration_seconds":0})", "  Team call ", std::nullopt},
      {R"({"meeting_name":"New meeting","duration_seconds":-5})", std::nullopt, std::nullopt},
      {R"({"meeting_name":7,"duration_seconds":"90.5"})", std::nullopt, 90'500},
      {R"({"meeting_name":null,"created_at":null,"duration_seconds":null})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = meetily(c.meta, segments(""));
    EXPECT_EQ(m.title, c.title) << c.meta;
    EXPECT_EQ(m.duration_ms, c.duration) << c.meta;
    EXPECT_TRUE(m.turns.empty());
  }
}

TEST(MeetilyFolder, NamesTheSourceOfEachSegment) {
  const std::pair<const char*, Label> cases[] = {
      {"MIC", "Mic"},         {"Microphone", "Mic"}, {"system_audio", "System"}, {"Speakers", "System"},
      {" Host ", "Host"},     {"  ", std::nullopt},  {"null", "null"},
  };
  for (const auto& [label, expected] : cases) {
    auto t = meetily("{}", segments(R"({"text":"x","speaker":")" + std::string(label) + "\"}"));
    ASSERT_EQ(t.turns.size(), 1u);
    EXPECT_EQ(t.turns[0].speaker, expected) << label;
  }
}

TEST(MeetilyFolder, GivesEachSegmentTheSpeakerItOverlapsMost) {
  auto transcripts = segments(R"({"text":"a","audio_start_time":1.5,"audio_end_time":4,"speaker":"mic"},
      {"text":"b","audio_start_time":20,"audio_end_time":24,"speaker":"mic"},
      {"text":"c","audio_start_time":30,"speaker":"mic"},
      {"text":"d","audio_start_time":40,"audio_end_time":44})");
  auto diarization = R"({"diarized_segments":[
      {"speaker_key":"SPEAKER_01","start_seconds":2,"end_seconds":10},
      {"speaker_key":"SPEAKER_00","start_seconds":0,"end_seconds":2},
      {"speaker_key":"LATE","start_seconds":22,"end_seconds":24},
      {"speaker_key":"EARLY","start_seconds":20,"end_seconds":22},
      {"speaker_key":"NEVER","start_seconds":40,"end_seconds":40},
      {"speaker_key":"BACKWARDS","start_seconds":44,"end_seconds":41}]})";
  auto t = meetily("{}", transcripts, diarization);
  ASSERT_EQ(t.turns.size(), 4u);
  EXPECT_EQ(t.turns[0].speaker, Label("SPEAKER_01"));
  EXPECT_EQ(t.turns[1].speaker, Label("EARLY"));  // equal totals: the earlier one
  EXPECT_EQ(t.turns[2].speaker, Label("Mic"));    // no end: keeps its own label
  EXPECT_EQ(t.turns[2].start_ms, Ms(30'000));
  EXPECT_EQ(t.turns[3].speaker, std::nullopt);

  // A damaged diarization is ignored, never fatal.
  for (const char* bad : {"[]", "", R"({"diarized_segments":[{"speaker_key":"A","start_seconds":"0","end_seconds":9}]})",
                          R"({"diarized_segments":[{"speaker_key":"A","end_seconds":9}]})", "{"}) {
    auto kept = meetily("{}", transcripts, std::string_view(bad));
    ASSERT_EQ(kept.turns.size(), 4u) << bad;
    EXPECT_EQ(kept.turns[0].speaker, Label("Mic")) << bad;
  }
}

TEST(MeetilyFolder, RefusesMalformedFilesMetadataFirst) {
  struct Case {
    const char* meta;
    const char* transcripts;
    const char* error;
  };
  const Case cases[] = {
      {"[]", "{}", "expected an object"},
      {"", "{}", "expected an object"},
      {"\xEF\xBB\xBF  ", "{}", "expected an object"},
      {"{}", "{}", "line 1, column 2"},
      {"{}", R"({"segments":{}})", "line 1, column 13"},
      {"{}", R"({"segments":[1]})", "line 1, column 14"},
      {"{}", R"({"segments":null})", "line 1, column 13"},
      {R"({"meeting_name":"a","meeting_name":"b"})", "[]", "line 1, column 35"},
      {"{}", R"({"segments":[{"text":"a","text":"b"}]})", "line 1, column 32"},
      {"{}", R"({"segments":[]} x)", "line 1, column 17"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_meetily(c.meta, c.transcripts, std::nullopt);
    ASSERT_FALSE(parsed.has_value()) << c.meta << " / " << c.transcripts;
    EXPECT_EQ(parsed.error(), ParseError::json(c.error)) << c.meta << " / " << c.transcripts;
  }
  // Unlisted keys may repeat.
  EXPECT_TRUE(parse_meetily(R"({"x":1,"x":2})", R"({"segments":[],"y":0,"y":0})", std::nullopt));
}

TEST(VibeFile, ReadsSegmentsInHundredthsOfASecond) {
  auto parsed = parse_vibe(R"({"name":" Interview ","createdAt":"2024-05-06T07:08:09",
      "segments":[{"start":150,"stop":420,"text":"Hi","speaker":1},
                  {"start":"150","stop":"420.5","text":"  ","speaker":"x"},
                  {"start":-10,"stop":600,"text":"no start","speaker":"  "},
                  {"start":700,"text":"ok","speaker":2.5},
                  {"start":800,"stop":900,"text":42}]})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  EXPECT_EQ(parsed->format, Format::Vibe);
  EXPECT_EQ(parsed->title, Label("Interview"));
  EXPECT_EQ(parsed->when, std::optional<When>(LocalTime::make(2024, 5, 6, 7, 8, 9).value()));
  ASSERT_EQ(parsed->turns.size(), 3u);
  EXPECT_EQ(parsed->turns[0], (TranscriptTurn{"Speaker 1", 1500, 4200, "Hi"}));
  EXPECT_EQ(parsed->turns[1].speaker, std::nullopt);
  EXPECT_EQ(parsed->turns[1].text, "no start");
  EXPECT_EQ(parsed->turns[2].speaker, std::nullopt);
  EXPECT_EQ(parsed->turns[2].start_ms, Ms(7000));

  auto text_times = parse_vibe(R"({"segments":[{"start":"150","stop":"420","text":"Hi"}]})");
  ASSERT_TRUE(text_times);
  EXPECT_EQ(text_times->turns.at(0).start_ms, Ms(1500));

  auto generic = parse_vibe(R"({"name":"Recording 3","segments":[{"text":"  "}]})");
  ASSERT_TRUE(generic);
  EXPECT_EQ(generic->title, std::nullopt);
  EXPECT_TRUE(generic->turns.empty());

  for (const char* bad : {"{}", "[]", R"({"segments":[],"segments":[]})", R"({"segments":[{"stop":1,"stop":2}]})"})
    EXPECT_EQ(parse_vibe(bad).error().kind(), ParseError::Kind::Json) << bad;
}

}  // namespace
}  // namespace qarn_import::json
