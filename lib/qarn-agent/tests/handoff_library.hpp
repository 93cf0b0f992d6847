// A library on a throw-away data folder for the hand-off filing tests:
// meetings in collections, naming questions, people, identity changes and
// jobs put in place directly, and settings with the device and profiles the
// test wants.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/settings/settings.hpp"
#include "temp_dir.hpp"

namespace qarn_agent::handoff::testing {

inline constexpr std::string_view kHere = "Desk";

class HandoffLibrary : public ::testing::Test {
 protected:
  HandoffLibrary() : db_(open()) {
    settings_.device_name = std::string(kHere);
    settings_.device_class = qarn_core::settings::DeviceClass::Laptop;
    settings_.default_collection = "Personal";
    sql("UPDATE collections SET agent_name = NULL");
  }

  qarn_core::Db open() {
    auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
    if (!db) throw std::runtime_error(db.error().debug());
    return std::move(*db);
  }

  void sql(std::string_view script) {
    auto ran = db_.with_conn([&](qarn_core::Conn& conn) { return conn.exec_script(script); });
    ASSERT_TRUE(ran) << ran.error().debug();
  }

  void run(const std::string& statement, qarn_core::Params params) {
    auto ran = db_.with_conn([&](qarn_core::Conn& conn) { return conn.execute(statement, params); });
    ASSERT_TRUE(ran) << ran.error().debug();
  }

  // Two collections under "Work" whose parents point at each other, as rows
  // from other devices may; gives one of them.
  std::string collection_cycle() {
    const qarn_core::repo::CollectionRepo collections(db_);
    auto a = collections.create_child("col_work", "Cycle A");
    EXPECT_TRUE(a) << a.error().debug();
    auto b = collections.create_child(a->id, "Cycle B");
    EXPECT_TRUE(b) << b.error().debug();
    sql("PRAGMA foreign_keys = OFF;");
    run("UPDATE collections SET parent_id = ?2 WHERE id = ?1", {a->id, b->id});
    sql("PRAGMA foreign_keys = ON;");
    return a->id;
  }

  // A profile that runs the Claude Code program.
  void add_cli_profile(const std::string& name) {
    settings_.agents.push_back({.name = name, .engine = qarn_core::agent_profile::ClaudeCli{}});
  }

  // A collection under "Work" or "Personal" whose top level names `agent`.
  void name_agent(const std::string& top_id, const std::optional<std::string>& agent) {
    run("UPDATE collections SET agent_name = ?2 WHERE id = ?1", {top_id, agent});
  }

  // A meeting recorded on `device`, filed in `collection`, in `status`.
  std::string meeting(std::optional<std::string> collection = "col_work",
                      qarn_core::repo::Status status = qarn_core::repo::Status::ready,
                      std::string device = std::string(kHere)) {
    auto made = qarn_core::repo::MeetingRepo(db_).create(
        {.title = "Call", .started_at = 1'000, .origin_device = std::move(device), .collection_id = collection});
    EXPECT_TRUE(made) << made.error().debug();
    EXPECT_TRUE(qarn_core::repo::MeetingRepo(db_).set_status(made->id, status, std::nullopt));
    return made->id;
  }

  void question(const std::string& meeting_id, std::string_view state) {
    static int next = 0;
    run("INSERT INTO questions (id, meeting_id, speaker_key, state, created_at) VALUES (?1, ?2, 'mic:1', ?3, 1)",
        {"q" + std::to_string(++next), meeting_id, std::string(state)});
  }

  // A job filed and moved to `state` directly; `completed_by` as given.
  qarn_core::repo::HandoffJob job(const std::string& meeting_id, qarn_core::repo::HandoffKind kind,
                                  std::string_view state, std::optional<std::string> completed_by = std::nullopt,
                                  std::string agent = "Claude Code") {
    static int next = 0;
    auto made = qarn_core::repo::HandoffRepo(db_).create_once(
        {.meeting_id = meeting_id, .kind = kind, .agent_name = agent,
         .executor = qarn_core::repo::Executor::laptop, .payload = "{}"},
        "test:" + std::to_string(++next));
    EXPECT_TRUE(made) << made.error().debug();
    run("UPDATE handoff_jobs SET state = ?2, completed_by = ?3 WHERE id = ?1",
        {made->job.id, std::string(state), completed_by});
    return *qarn_core::repo::HandoffRepo(db_).get(made->job.id).value();
  }

  std::optional<qarn_core::repo::HandoffJob> stored(const std::string& job_id) {
    auto job = qarn_core::repo::HandoffRepo(db_).get(job_id);
    EXPECT_TRUE(job) << job.error().debug();
    return job ? *job : std::nullopt;
  }

  std::vector<qarn_core::repo::HandoffJob> jobs_of(const std::string& meeting_id) {
    auto jobs = qarn_core::repo::HandoffRepo(db_).for_meeting(meeting_id);
    EXPECT_TRUE(jobs) << jobs.error().debug();
    return jobs.value_or(std::vector<qarn_core::repo::HandoffJob>{});
  }

  std::int64_t count(const std::string& query) {
    auto value = db_.with_conn([&](qarn_core::Conn& conn) { return conn.query_int64(query); });
    EXPECT_TRUE(value) << value.error().debug();
    return value.value_or(-1);
  }

  qarn_test::TempDir dir_;
  qarn_core::Db db_;
  qarn_core::settings::Settings settings_;
};

}  // namespace qarn_agent::handoff::testing
