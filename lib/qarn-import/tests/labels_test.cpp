#include <gtest/gtest.h>

#include "qarn_import/labels.hpp"

namespace qarn_import::labels {
namespace {

TEST(ImportLabels, WikiLinksBecomePlainText) {
  EXPECT_EQ(plain_wikilinks("See [[Mara Lind|Mara]] and ![[diagram.png]] in [[Notes#Q3]]"),
            "See Mara and diagram.png in Notes");
  EXPECT_EQ(plain_wikilinks("[[unclosed"), "[[unclosed");
  EXPECT_EQ(plain_wikilinks("a [[Target|]] b"), "a  b");
  EXPECT_EQ(link_target("Jane Doe#Notes|Jane"), "Jane Doe");
  EXPECT_EQ(wikilink_target("\"[[People/Mara Lind|Mara]]\""), "People/Mara Lind");
  EXPECT_EQ(wikilink_target("[[ ]]"), std::nullopt);
  EXPECT_EQ(wikilink_target("  Mara  "), "Mara");
  EXPECT_EQ(wikilink_target("  "), std::nullopt);
  EXPECT_EQ(clean_label("**Mara Lind**::"), "Mara Lind");
  EXPECT_EQ(clean_label("`[[Mara]]`:"), "Mara");
}

TEST(ImportLabels, AnonymousLabelsAreToldFromNames) {
  for (const char* yes : {"Speaker 1", "SPEAKER_00", "speaker-2", "Spk 3", "S1", "s 12", "Guest B", "Participant 12",
                          "Voice A", "Channel 2", "Unknown", "Unknown Speaker", "Unidentified speaker 3",
                          "System audio", "system_audio", "Mic", "Speaker 1 (Zoom)", "unknown2"})
    EXPECT_TRUE(is_cluster_label(yes)) << yes;
  for (const char* no : {"Speaker 1234", "S A", "Mic 1", "Unknown 2", "unknown_2", "Speaker One", "Guest Speaker 2",
                         "Mara Lind", ""})
    EXPECT_FALSE(is_cluster_label(no)) << no;
}

TEST(ImportLabels, NamesIncludeParticlesAccentsAndTitles) {
  for (const char* yes : {"Mara Lind", "Lena-Marie Holt", "Pieter van Dam", "Rosa de la Vega", "O'Dell",
                          "Dr. Mara Lind", "Inés Núñez", "Ólafur Árnason", "Mara Lind (Acme)", "Łukasz Żak"})
    EXPECT_TRUE(is_name_like(yes)) << yes;
  for (const char* no : {"mara lind", "Mara Lind2", "Speaker 1", "Action Items", "Next steps", "Yes", "Thanks",
                         "Rosa Maria de la Vega Lopez", "Q: Why", "Abcdefghij Abcdefghij Abcdefghij Abcdefghi",
                         "(Acme)", "Mara, Lind"})
    EXPECT_FALSE(is_name_like(no)) << no;
  EXPECT_TRUE(is_speaker("Speaker 2"));
  EXPECT_TRUE(is_speaker("Inés"));
  EXPECT_FALSE(is_speaker("Note"));
}

TEST(ImportLabels, LeadingDatesComeOffTitles) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"2024-03-05 - Weekly sync", "Weekly sync"},
      {"3/5/2024: Standup", "Standup"},
      {"2024-03-05", ""},
      {"2024-03-05 — Sync", "Sync"},
      {"2024-3-5 Sync", "2024-3-5 Sync"},
      {"20240305 Sync", "20240305 Sync"},
      {"2024-03-05T10:00 Sync", "2024-03-05T10:00 Sync"},
      {"2024-13-05 Sync", "2024-13-05 Sync"},
      {"25.12.2024 Party", "25.12.2024 Party"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_leading_date(c.in), c.want) << c.in;
}

TEST(ImportLabels, TitlesNormaliseAndCompare) {
  EXPECT_EQ(normalize_title("2024-03-05 — Q3 Planning (Transcript)"), "q3 planning");
  EXPECT_EQ(normalize_title("[[Weekly Sync]]: Mara's notes"), "weekly sync maras notes");
  EXPECT_EQ(normalize_title("Meeting 20240305_1430 Weekly sync"), "weekly sync");
  for (const char* yes : {"Untitled.m4a", "Voice Memo 12", "Meeting 20240305_143000", "", "2024-03-05", "Recording 3",
                          "New Recording 12", "Untitled meeting", "notes.md", "2024-03-05 Call"})
    EXPECT_TRUE(is_generic_title(yes)) << yes;
  for (const char* no : {"Budget review", "Untitled.docx", "Call with Mara"}) EXPECT_FALSE(is_generic_title(no)) << no;
  EXPECT_DOUBLE_EQ(title_similarity("Q3 planning", "Planning for Q3"), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(title_similarity("", "Planning"), 0.0);
  EXPECT_DOUBLE_EQ(title_similarity("Budget review", "budget  REVIEW"), 1.0);
}

}  // namespace
}  // namespace qarn_import::labels
