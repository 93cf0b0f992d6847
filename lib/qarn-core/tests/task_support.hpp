// A fresh library with the task and follow-up repositories, for the tests
// of tasks, follow-ups and meeting organization.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "qarn_core/repo/followups.hpp"
#include "qarn_core/repo/tasks.hpp"
#include "test_support.hpp"

namespace qarn_core::testing {

struct Library {
  TempDir dir;
  Db db = open_fresh(dir);
  repo::TaskRepo tasks{db};
  repo::FollowUpRepo follow_ups{db};

  std::string person(bool is_owner = false) {
    std::string id = new_id();
    run("INSERT INTO people (id, name, color_idx, is_owner) VALUES (?1, 'P', 0, ?2)", {id, is_owner});
    return id;
  }
  std::string meeting() {
    return db.with_conn([](Conn& conn) { return insert_meeting(conn); });
  }
  void run(std::string_view sql, Params params = {}) {
    auto done = db.with_conn([&](Conn& conn) { return conn.execute(sql, params); });
    ASSERT_TRUE(done) << done.error().debug();
  }
  template <class Read>
  auto column_of(const std::string& id, std::string_view column, Read read, std::string_view table = "follow_ups") {
    std::string sql = "SELECT " + std::string(column) + " FROM " + std::string(table) + " WHERE id = ?1";
    return db.with_conn([&](Conn& conn) { return conn.query_one(sql, {id}, read); }).value();
  }
  std::optional<std::int64_t> int_column(const std::string& id, std::string_view column) {
    return column_of(id, column, [](const Row& r) { return r.opt_int64(0); });
  }
  std::optional<std::string> text_column(const std::string& id, std::string_view column,
                                         std::string_view table = "follow_ups") {
    return column_of(
        id, column, [](const Row& r) { return r.opt_text(0); }, table);
  }
  // Creates a task; each one is stamped a creation time after the previous
  // one, since tasks made within one millisecond would otherwise list in the
  // random order of their ids.
  repo::Task task(repo::NewTask t) {
    auto made = tasks.create(t);
    EXPECT_TRUE(made) << made.error().debug();
    run("UPDATE follow_ups SET created_at = created_at + ?2 WHERE id = ?1", {made->id, ++created_});
    return tasks.get(made->id).value().value();
  }
  repo::Task task(const char* text) { return task(repo::NewTask{.text = text}); }

 private:
  std::int64_t created_ = 0;
};

}  // namespace qarn_core::testing
