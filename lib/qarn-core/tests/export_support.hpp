// A library in Berlin time for the export tests, with meetings, people,
// speakers, turns and tasks written by hand in SQL, and a gathered meeting
// built field by field for the renderers' tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "local_time_support.hpp"
#include "qarn_core/export/meeting.hpp"
#include "test_support.hpp"

namespace qarn_core::testing {

inline constexpr std::string_view kExportMeetingId = "01JEXPORTMEET1NG000000000A";

class ExportLibrary : public ::testing::Test {
 protected:
  void sql(std::string_view script, Params params = {}) {
    auto ran = db_.with_conn([&](Conn& conn) { return conn.execute(script, params); });
    ASSERT_TRUE(ran) << ran.error().debug();
  }

  void meeting(std::string_view id, const std::optional<std::string>& title, std::int64_t started_at) {
    sql("INSERT INTO meetings (id, title, started_at, source, origin_device, status) VALUES (?1, ?2, ?3, 'zoom', 'd', "
        "'ready')",
        {id, title, started_at});
  }

  void person(std::string_view id, std::string_view name, bool is_owner = false) {
    sql("INSERT INTO people (id, name, color_idx, is_owner) VALUES (?1, ?2, 1, ?3)", {id, name, is_owner});
  }

  void speaker(std::string_view key, std::string_view state, const std::optional<std::string>& person_id) {
    sql("INSERT INTO meeting_speakers (meeting_id, speaker_key, state, person_id) VALUES (?1, ?2, ?3, ?4)",
        {kExportMeetingId, key, state, person_id});
  }

  void turn(const std::optional<std::string>& key, std::int64_t start_ms, std::int64_t end_ms, std::string_view text) {
    sql("INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) VALUES (?1, ?2, 'mic', ?3, "
        "?4, ?5, ?6)",
        {"turn-" + std::to_string(++turns_), kExportMeetingId, key, start_ms, end_ms, text});
  }

  TempDir dir_;
  Db db_ = open_fresh(dir_);
  ScopedTz berlin_{"Europe/Berlin"};
  int turns_ = 0;
};

}  // namespace qarn_core::testing
