// The speakers of an imported transcript go by the labels their file gave
// them in Ask's transcript lines and on the notes folder's pages.
#include <gtest/gtest.h>

#include "ask_library.hpp"
#include "qarn_agent/brain/ask/transcript.hpp"
#include "qarn_agent/brain/folder/pass_data.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace qarn_agent::brain {
namespace imported_speakers_test {

class ImportedSpeakers : public ask::testing::AskLibrary {
 protected:
  // A text-only import: turns of "imp:" keys with labels, and no words. The
  // eleventh label sorts after the third by number; as text "imp:10" would
  // come before "imp:2".
  std::string imported_meeting() {
    const auto id = meeting("voices", 1000);
    transcript(id, {{"imp:0", 0, "Morning."}, {"imp:2", 1000, "おはよう。"}, {"imp:10", 2000, "مرحبا."},
                    {std::nullopt, 3000, "An aside."}});
    run("DELETE FROM words WHERE meeting_id = ?1", {id});
    for (const auto& [key, label] : {std::pair{"imp:0", "Mara Lind"}, {"imp:2", "佐藤 花子"}, {"imp:10", "ليلى حداد"}})
      run("INSERT INTO imported_speaker_labels (meeting_id, speaker_key, label, state) "
          "VALUES (?1, ?2, ?3, 'from_transcript')",
          {id, key, label});
    return id;
  }
};

TEST_F(ImportedSpeakers, AskLabelsTheLinesByTheFilesNames) {
  const auto id = imported_meeting();
  const auto lines = ask::transcript_lines(db_, id, {});
  ASSERT_TRUE(lines) << lines.error().debug();
  std::vector<std::string> texts;
  for (const auto& line : *lines) texts.push_back(line.line);
  EXPECT_EQ(texts, (std::vector<std::string>{"[0:00] Mara Lind: Morning.", "[0:01] 佐藤 花子: おはよう。",
                                             "[0:02] ليلى حداد: مرحبا.", "[0:03] Unknown: An aside."}));
}

TEST_F(ImportedSpeakers, TheNotesFolderListsThemInTheFilesOrder) {
  const auto id = imported_meeting();
  const auto meeting = qarn_core::repo::MeetingRepo(db_).get(id);
  ASSERT_TRUE(meeting && *meeting);
  const auto data = folder::meeting_data(db_, **meeting, {});
  ASSERT_TRUE(data) << data.error().debug();
  EXPECT_EQ(data->speakers, (std::vector<std::pair<std::string, std::string>>{
                                {"imp:0", "Mara Lind"}, {"imp:2", "佐藤 花子"}, {"imp:10", "ليلى حداد"}}));
}

}  // namespace imported_speakers_test
}  // namespace qarn_agent::brain
