// The library of a hand-off road of the real program: a Claude Code profile
// whose program is the fake of fake_claude_code.sh, and one ready hand-off
// job for this laptop on a ready meeting.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "desktop_sandbox.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/settings/settings.hpp"

namespace corvane::testing {

// Copies the fake into bin/claude and saves the box's settings for a laptop
// named "Road box" with the profile "Claude Code" working in `work`.
inline void save_fake_claude_profile(const Sandbox& box, const fs::path& bin, const fs::path& work) {
  namespace settings = qarn_core::settings;
  fs::create_directories(bin);
  fs::create_directories(work);
  fs::create_directories(box.data());
  const fs::path fake = bin / "claude";
  fs::copy_file(qarn_test::source_dir() / "app" / "platform" / "tests" / "fake_claude_code.sh", fake);
  fs::permissions(fake, fs::perms::owner_all);
  auto saved = settings::Settings::first_run("Road box", settings::DeviceClass::Laptop);
  saved.agents.push_back(
      {.name = "Claude Code", .engine = qarn_core::agent_profile::ClaudeCli{}, .workdir = work, .cli_path = fake});
  ASSERT_TRUE(saved.save(box.data() / "settings.json"));
}

// Adds a ready meeting and a ready hand-off job of "Claude Code" for the
// laptop; no collection names an agent, so that no other job is made.
inline void add_ready_handoff(const qarn_core::Db& db, std::string& job_id) {
  namespace repo = qarn_core::repo;
  ASSERT_TRUE(
      db.with_conn([](qarn_core::Conn& conn) { return conn.exec_script("UPDATE collections SET agent_name = NULL"); }));
  const repo::MeetingRepo meetings(db);
  auto meeting = meetings.create({.title = "Call", .started_at = 1'000'000, .origin_device = "Road box"});
  ASSERT_TRUE(meeting) << meeting.error().debug();
  ASSERT_TRUE(meetings.set_status(meeting->id, repo::Status::ready, std::nullopt));
  const repo::HandoffRepo jobs(db);
  auto job = jobs.create_once({.meeting_id = meeting->id, .kind = repo::HandoffKind::handoff,
                               .agent_name = "Claude Code", .executor = repo::Executor::laptop},
                              "handoff:" + meeting->id);
  ASSERT_TRUE(job) << job.error().debug();
  ASSERT_TRUE(jobs.mark_ready(job->job.id, 1));
  job_id = job->job.id;
}

}  // namespace corvane::testing
