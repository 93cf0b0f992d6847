// A library on a throw-away data folder, filled by the test with SQL, on
// which front-end commands run through cmd-harness; the test reads back the
// answer, the events and what the command left in the database.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_test_support.hpp"
#include "cmd_harness_run.hpp"
#include "qarn_core/db/db.hpp"

namespace corvane::testing {

class HarnessLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(db) << db.error().debug();
    db_.emplace(std::move(*db));
  }

  void sql(std::string_view script) {
    auto ran = db_->with_conn([&](qarn_core::Conn& conn) { return conn.exec_script(script); });
    ASSERT_TRUE(ran) << ran.error().debug();
  }

  // The first column of the first row as text; none for NULL or no row.
  std::optional<std::string> text(std::string_view query) {
    auto value = db_->with_conn([&](qarn_core::Conn& conn) { return conn.query_opt_text(query); });
    EXPECT_TRUE(value) << value.error().debug();
    return value.value_or(std::nullopt);
  }

  std::int64_t number(std::string_view query) {
    auto value = db_->with_conn([&](qarn_core::Conn& conn) { return conn.query_int64(query); });
    EXPECT_TRUE(value) << value.error().debug();
    return value.value_or(-1);
  }

  // The value of a command that answered.
  nlohmann::json answered(std::string_view command, std::string_view args) {
    last_ = run_harness(dir_.path(), command, args);
    auto answer = last_.answer();
    EXPECT_EQ(answer.value("ok", false), true) << command << " " << args << ": " << answer.dump();
    return answer.is_object() ? answer.value("value", nlohmann::json()) : nlohmann::json();
  }

  // The sentence of a command that refused.
  std::string refused(std::string_view command, std::string_view args) {
    last_ = run_harness(dir_.path(), command, args);
    auto answer = last_.answer();
    EXPECT_EQ(answer.value("ok", true), false) << command << " " << args << ": " << answer.dump();
    return answer.is_object() ? answer.value("error", "") : "";
  }

  // The meetings the last command announced as updated.
  std::vector<std::string> updated() const { return last_.updated(); }

  TempDir dir_;
  std::optional<qarn_core::Db> db_;
  HarnessRun last_;
};

}  // namespace corvane::testing
