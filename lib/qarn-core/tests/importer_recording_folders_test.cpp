// Recording folders of the Meetily and Vibe applications as the scanner
// meets them. The fixtures are written here after the two applications' key
// layouts ("meeting_name", "created_at", "audio_*_file", "segments" ...).
#include <algorithm>

#include <gtest/gtest.h>

#include "importer_scan_support.hpp"
#include "qarn_core/importer/scan.hpp"

namespace qarn_core::importer::scan {
namespace recording_folders_test {

using namespace testing;
namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

std::string meetily_metadata(std::string_view audio_keys) {
  return R"({"meeting_name":"Weekly sync","created_at":"2025-03-04T09:00:00Z","duration_seconds":60)" +
         std::string(audio_keys.empty() ? "" : ",") + std::string(audio_keys) + "}";
}
constexpr std::string_view kMeetilySegments =
    R"({"segments":[{"text":"Hello there","audio_start_time":1.0,"audio_end_time":2.5,"speaker":"mic"}]})";
constexpr std::string_view kVibeSegments = R"({"segments":[{"start":150,"stop":420,"text":"Hi","speaker":1}]})";
constexpr std::string_view kVtt = "WEBVTT\n\n00:00:01.000 --> 00:00:04.000\nFrom the subtitles\n";

const qarn_import::Transcript& transcript_of(const Item& item) {
  return std::get<qarn_import::Transcript>(item.parsed);
}

TEST(ImporterRecordingFolders, MeetilyFolderIsOneItem) {
  TempDir dir("qarn-import-meetily");
  const fs::path folder = resolved(dir) / "Meeting 1";
  const std::string metadata =
      meetily_metadata(R"("audio_file":"recording.wav","audio_mic_file":"/srv/rec/mic.wav")");
  put(folder / "metadata.json", metadata);
  put(folder / "transcripts.json", kMeetilySegments);
  put(folder / "diarization.json", "not json");
  put(folder / "mic.wav", "m");
  put(folder / "recording.wav", "r");
  put(folder / "notes.png", "unrelated");
  put(folder / "older/talk.txt", "Ana: never walked\n");
  auto result = scan_with({folder.parent_path()}, ScanLimits{});

  ASSERT_EQ(result.items.size(), 1u);
  const Item& item = result.items[0];
  EXPECT_EQ(item.bundle, Bundle::Meetily);
  EXPECT_EQ(item.path, folder);
  EXPECT_EQ(item.id, sha256sum(folder.string()).substr(0, 16));
  const auto& transcript = transcript_of(item);
  EXPECT_EQ(transcript.format, qarn_import::Format::Meetily);
  EXPECT_EQ(transcript.title, "Weekly sync");
  ASSERT_EQ(transcript.turns.size(), 1u);
  EXPECT_EQ(transcript.turns[0].speaker, "Mic");  // the broken diarization is left out
  EXPECT_EQ(item.hash, sha256sum(metadata + std::string(1, '\0') + std::string(kMeetilySegments)));
  EXPECT_EQ(item.source, folder / "transcripts.json");
  EXPECT_EQ(item.audio, (Paths{folder / "recording.wav", folder / "mic.wav"}));
  EXPECT_EQ(item.recording, (RecordingAudio{folder / "recording.wav", folder / "mic.wav", std::nullopt}));
  EXPECT_EQ(item.files, (Paths{folder / "diarization.json", folder / "metadata.json", folder / "notes.png",
                               folder / "transcripts.json"}));
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_EQ(result.ignored, 0u);
}

TEST(ImporterRecordingFolders, MeetilyAudioNamesMatchOnlyTheFoldersOwnAudioFiles) {
  struct Case {
    const char* keys;
    RecordingAudio expected;  // as names inside the folder
    Paths audio;
  };
  const Case cases[] = {
      {R"("audio_mic_file":"/srv/rec/mic.wav")", {std::nullopt, "mic.wav", std::nullopt}, {"mic.wav"}},
      {R"("audio_file":" MIC.WAV ","audio_system_file":"C:\\rec\\sys.wav")", {"mic.wav", std::nullopt, "sys.wav"},
       {"mic.wav", "sys.wav"}},
      {R"("audio_system_file":"/srv/rec/sys.wav/")", {std::nullopt, std::nullopt, "sys.wav"}, {"sys.wav"}},
      {R"("audio_file":"mic.wav","audio_mic_file":"mic.wav")", {"mic.wav", "mic.wav", std::nullopt}, {"mic.wav"}},
      {R"("audio_file":"notes.txt","audio_mic_file":"gone.wav","audio_system_file":5)", {}, {}},
      {R"("audio_file":"  ","audio_mic_file":null,"audio_system_file":"/srv/rec/..")", {}, {}},
  };
  for (const auto& c : cases) {
    TempDir dir("qarn-import-meetily");
    const fs::path folder = resolved(dir);
    put(folder / "metadata.json", meetily_metadata(c.keys));
    put(folder / "transcripts.json", kMeetilySegments);
    put(folder / "mic.wav", "m");
    put(folder / "sys.wav", "s");
    put(folder / "notes.txt", "n");
    auto result = scan_with({folder}, ScanLimits{});
    ASSERT_EQ(result.items.size(), 1u) << c.keys;
    auto in_folder = [&](const std::optional<fs::path>& name) -> std::optional<fs::path> {
      if (!name) return std::nullopt;
      return folder / *name;
    };
    EXPECT_EQ(result.items[0].recording, (RecordingAudio{in_folder(c.expected.audio_file),
                                                         in_folder(c.expected.mic_file),
                                                         in_folder(c.expected.system_file)}))
        << c.keys;
    Paths audio;
    for (const auto& name : c.audio) audio.push_back(folder / name);
    EXPECT_EQ(result.items[0].audio, audio) << c.keys;
  }
}

TEST(ImporterRecordingFolders, MeetilyFolderWithoutATranscriptKeepsItsAudio) {
  struct Case {
    const char* keys;
    ItemParsed parsed;
  };
  const Case cases[] = {
      {R"("audio_mic_file":"mic.wav")", Audio{"wav"}},
      {"", Failed{"the file is too large to import"}},
  };
  for (const auto& c : cases) {
    TempDir dir("qarn-import-meetily");
    const fs::path folder = resolved(dir);
    put(folder / "metadata.json", meetily_metadata(c.keys));
    put(folder / "transcripts.json", std::string(kMeetilySegments) + std::string(200, ' '));
    put(folder / "mic.wav", "mic bytes");
    auto result = scan_with({folder}, ScanLimits{.max_text_bytes = 200});
    ASSERT_EQ(result.items.size(), 1u);
    const Item& item = result.items[0];
    EXPECT_EQ(item.parsed, c.parsed) << c.keys;
    EXPECT_EQ(item.hash, std::holds_alternative<Audio>(c.parsed) ? sha256sum("mic bytes") : "") << c.keys;
    EXPECT_FALSE(item.source) << c.keys;
    EXPECT_NE(std::ranges::find(item.files, folder / "transcripts.json"), item.files.end()) << c.keys;
    EXPECT_TRUE(item.recording) << c.keys;
  }
}

TEST(ImporterRecordingFolders, VibeFolderTakesTitleAndStartFromItsName) {
  struct Case {
    const char* folder;
    qarn_import::When when;
  };
  const Case cases[] = {
      {"Record-2024-05-01 10.30", *qarn_import::Date::make(2024, 5, 1)},
      {"record-2024-05-01 14:30", *qarn_import::LocalTime::make(2024, 5, 1, 14, 30, 0)},
  };
  for (const auto& c : cases) {
    TempDir dir("qarn-import-vibe");
    const fs::path folder = resolved(dir) / c.folder;
    put(folder / "transcript.vibe.json", kVibeSegments);
    put(folder / "audio.m4a", "a");
    put(folder / "cover.jpg", "unrelated");
    auto result = scan_with({folder}, ScanLimits{});
    ASSERT_EQ(result.items.size(), 1u) << c.folder;
    const Item& item = result.items[0];
    EXPECT_EQ(item.bundle, Bundle::Vibe);
    const auto& transcript = transcript_of(item);
    EXPECT_EQ(transcript.format, qarn_import::Format::Vibe);
    EXPECT_EQ(transcript.title, c.folder);
    EXPECT_EQ(transcript.when, c.when) << c.folder;
    EXPECT_EQ(item.hash, sha256sum(kVibeSegments));
    EXPECT_EQ(item.source, folder / "transcript.vibe.json");
    EXPECT_EQ(item.audio, Paths{folder / "audio.m4a"});
    EXPECT_EQ(item.files, Paths{folder / "cover.jpg"});
    EXPECT_FALSE(item.recording);
  }
}

TEST(ImporterRecordingFolders, VibeFilesOwnAFolderOnlyWhenNothingElseIsThere) {
  TempDir dir("qarn-import-vibe");
  const fs::path root = resolved(dir);
  for (const char* folder : {"Call", "Mixed"}) {
    put(root / folder / "transcript.vibe.json", kVibeSegments);
    put(root / folder / "transcript-first-pass-no-speakers.vibe.json", kVibeSegments);
    put(root / folder / "Audio.MP3", "a");
    put(root / folder / "audio.vtt", kVtt);
  }
  put(root / "Mixed/notes.txt", "Ana: hello\n");
  auto result = scan_with({root}, ScanLimits{});
  EXPECT_EQ(item_at(result, root / "Call")->bundle, Bundle::Vibe);
  EXPECT_EQ(item_at(result, root / "Call")->audio, Paths{root / "Call/Audio.MP3"});
  // An ordinary folder: each file alone, the audio paired with audio.vtt.
  EXPECT_EQ(item_at(result, root / "Mixed"), nullptr);
  EXPECT_EQ(item_at(result, root / "Mixed/Audio.MP3")->bundle, Bundle::AudioPair);
  EXPECT_NE(item_at(result, root / "Mixed/notes.txt"), nullptr);
}

TEST(ImporterRecordingFolders, VibeFolderReadsItsSubtitlesWhenItsOwnFileHasNoSegments) {
  TempDir dir("qarn-import-vibe");
  const fs::path folder = resolved(dir) / "Record-2024-05-01";
  put(folder / "transcript.vibe.json", R"({"segments":[]})");
  put(folder / "audio.vtt", kVtt);
  put(folder / "transcript-clean.txt", "Ana: from the clean text\n");
  auto result = scan_with({folder}, ScanLimits{});
  ASSERT_EQ(result.items.size(), 1u);
  const Item& item = result.items[0];
  EXPECT_EQ(transcript_of(item).format, qarn_import::Format::Vtt);
  ASSERT_EQ(transcript_of(item).turns.size(), 1u);
  EXPECT_EQ(transcript_of(item).turns[0].text, "From the subtitles");
  EXPECT_EQ(item.hash, sha256sum(kVtt));
  EXPECT_EQ(item.source, folder / "audio.vtt");
  EXPECT_EQ(item.files, (Paths{folder / "transcript-clean.txt", folder / "transcript.vibe.json"}));
}

TEST(ImporterRecordingFolders, VibeFolderWithoutATranscriptKeepsItsAudioOrFails) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string_view>> files;
    std::uint64_t max_files;
    ItemParsed parsed;
    std::string hash;
    Paths files_after;
  };
  const Case cases[] = {
      {"every transcript broken: the first failure",
       {{"transcript.vibe.json", "[]"}, {"audio.vtt", "WEBVTT\n"}},
       100, Failed{"the JSON could not be read (expected an object)"}, "",
       {"audio.vtt", "transcript.vibe.json"}},
      {"broken, with audio",
       {{"transcript.vibe.json", "[]"}, {"audio.wav", "sound"}},
       100, Audio{"wav"}, sha256sum("sound"), {"transcript.vibe.json"}},
      // The file cap cut the folder before its transcript.
      {"no transcript admitted, with audio",
       {{"transcript.vibe.json", kVibeSegments}, {"audio.m4a", "sound"}},
       1, Audio{"m4a"}, sha256sum("sound"), {}},
      {"no transcript admitted, no audio",
       {{"notes.txt", "x"}, {"transcript.vibe.json", kVibeSegments}},
       1, Failed{"the file has no transcript or note in it"}, "", {"notes.txt"}},
  };
  for (const auto& c : cases) {
    TempDir dir("qarn-import-vibe");
    const fs::path folder = resolved(dir) / "Record-2024-05-01";
    for (const auto& [name, bytes] : c.files) put(folder / name, bytes);
    auto result = scan_with({folder}, ScanLimits{.max_files = c.max_files});
    ASSERT_EQ(result.items.size(), 1u) << c.name;
    const Item& item = result.items[0];
    EXPECT_EQ(item.bundle, Bundle::Vibe) << c.name;
    EXPECT_EQ(item.parsed, c.parsed) << c.name;
    EXPECT_EQ(item.hash, c.hash) << c.name;
    EXPECT_FALSE(item.source) << c.name;
    Paths files;
    for (const auto& name : c.files_after) files.push_back(folder / name);
    EXPECT_EQ(item.files, files) << c.name;
  }
}

}  // namespace recording_folders_test
}  // namespace qarn_core::importer::scan
