// A small library and a notes folder for the tests of the writer pass and
// the reconciler: rows go in with plain SQL, HOME points at a temporary
// folder, and the folder's files read back as "/"-separated paths.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "file_text.hpp"
#include "lib/qarn-core/tests/env_guard.hpp"
#include "lib/qarn-core/tests/pipeline_log_capture.hpp"
#include "qarn_agent/brain/settings.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/ulid.hpp"
#include "temp_dir.hpp"

namespace qarn_agent::brain::folder::notes_library {

namespace fs = std::filesystem;

class NotesLibrary : public ::testing::Test {
 protected:
  void exec(std::string_view sql, qarn_core::Params params = {}) const {
    auto done = db_->with_conn([&](qarn_core::Conn& conn) { return conn.execute(sql, params); });
    ASSERT_TRUE(done) << sql << ": " << done.error().message();
  }
  std::string meeting(std::string_view title, std::int64_t started_at, std::int64_t updated_at = 1) const {
    auto id = qarn_core::new_id();
    exec("INSERT INTO meetings (id, title, started_at, source, origin_device, status, created_at, updated_at) "
         "VALUES (?1, ?2, ?3, 'import', 'dev', 'ready', 1, ?4)",
         {id, title, started_at, updated_at});
    return id;
  }
  std::string person(std::string_view name, bool owner = false) const {
    auto id = qarn_core::new_id();
    exec("INSERT INTO people (id, name, color_idx, is_owner, created_at, updated_at) VALUES (?1, ?2, 1, ?3, 1, 1)",
         {id, name, owner ? 1 : 0});
    return id;
  }
  // A speaker who says one word, so it gets an ordinal, and one turn.
  void turn(const std::string& meeting_id, std::string_view key, std::int64_t start_ms, std::string_view text,
            std::optional<std::string> person_id = std::nullopt) const {
    exec("INSERT OR IGNORE INTO meeting_speakers (meeting_id, speaker_key, person_id, state) VALUES (?1, ?2, ?3, ?4)",
         {meeting_id, key, person_id, person_id ? "confirmed" : "unknown"});
    exec("INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, speaker_key) "
         "VALUES (?1, 'mixed', (SELECT count(*) FROM words WHERE meeting_id = ?1), ?2, ?2 + 10, 'w', ?3)",
         {meeting_id, start_ms, key});
    exec("INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) "
         "VALUES (?1, ?2, 'mixed', ?3, ?4, ?4 + 1000, ?5)",
         {qarn_core::new_id(), meeting_id, key, start_ms, text});
  }
  void follow_up(std::optional<std::string> meeting_id, std::string_view text, std::optional<std::string> owner,
                 std::string_view state = "open", std::int64_t updated_at = 1) const {
    exec("INSERT INTO follow_ups (id, meeting_id, text, owner_person_id, state, created_at, updated_at) "
         "VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6)",
         {qarn_core::new_id(), meeting_id, text, owner, state, updated_at});
  }
  void fact(const std::string& person_id, const std::string& meeting_id, std::string_view text,
            std::int64_t source_ms) const {
    exec("INSERT INTO person_facts (id, person_id, text, meeting_id, source_ms, created_at) "
         "VALUES (?1, ?2, ?3, ?4, ?5, 1)",
         {qarn_core::new_id(), person_id, text, meeting_id, source_ms});
  }
  void use_folder(const settings::FolderSetting& folder) const {
    ASSERT_TRUE(settings::update(data_dir(), [&](settings::BrainSettings& s) { s.folder = folder; }));
  }

  fs::path data_dir() const { return dir_ / "data"; }
  fs::path root() const { return dir_ / "home" / "Brain"; }
  std::string text(std::string_view rel) const { return qarn_test::file_text(root() / rel); }
  void write(std::string_view rel, std::string_view content) const {
    fs::create_directories((root() / rel).parent_path());
    std::ofstream(root() / rel, std::ios::binary) << content;
  }
  // Every file below the notes folder, "/"-separated, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    if (!fs::exists(root())) return out;
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
      if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), root()).generic_string());
    }
    std::ranges::sort(out);
    return out;
  }
  // Each file's modification time in nanoseconds.
  std::map<std::string, std::int64_t> mtimes() const {
    std::map<std::string, std::int64_t> out;
    for (const auto& rel : files()) {
      struct stat info {};
      ::stat((root() / rel).c_str(), &info);
      out[rel] = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
    }
    return out;
  }
  // Wikilink targets of every page that have no page of their own.
  std::vector<std::string> dangling_links() const {
    std::vector<std::string> out;
    const std::regex link(R"(\[\[([^\]|]+)\|[^\]]*\]\])");
    for (const auto& rel : files()) {
      const auto page = text(rel);
      for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) {
        if (!fs::exists(root() / ((*it)[1].str() + ".md"))) out.push_back(rel + " -> " + (*it)[1].str());
      }
    }
    return out;
  }

  qarn_test::TempDir dir_{"notes-library"};
  qarn_core::testing::EnvGuard home_{"HOME", (dir_ / "home").string()};
  qarn_core::testing::EnvGuard profile_{"USERPROFILE", std::nullopt};
  std::shared_ptr<qarn_core::Db> db_ = [this] {
    fs::create_directories(data_dir());
    auto db = qarn_core::Db::open(data_dir() / "corvane.db");
    if (!db) std::abort();
    return std::make_shared<qarn_core::Db>(std::move(*db));
  }();
  qarn_core::pipeline::testing_support::LogCapture log_;
};

}  // namespace qarn_agent::brain::folder::notes_library
