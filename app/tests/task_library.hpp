// A library for the task and follow-up commands: the test and every harness
// run it starts keep Berlin time, the harness reads a fixed time as now, and
// people, meetings and follow-up rows are written by hand.
#pragma once

#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "harness_library.hpp"
#include "lib/qarn-core/tests/env_guard.hpp"
#include "lib/qarn-core/tests/local_time_support.hpp"
#include "qarn_support/text.hpp"

namespace corvane::testing {

// The 26-character id numbered `n`, as a ULID.
inline std::string task_ulid(int n) {
  std::string digits = std::to_string(n);
  return "01J" + std::string(23 - digits.size(), '0') + digits;
}

// The id as the page may send it: lower case, with spaces around it.
inline std::string spaced_lower(std::string id) {
  id = qarn_support::ascii_lower(id);
  return " " + id + " ";
}

// Unix ms of a Berlin clock reading `utc_offset_h` hours ahead of UTC (1 in
// winter, 2 in summer).
inline std::int64_t berlin_ms(int y, unsigned m, unsigned d, int h, int min, int utc_offset_h) {
  return qarn_core::testing::utc_ms(y, m, d, h - utc_offset_h, min);
}

class TaskLibrary : public HarnessLibrary {
 protected:
  // Makes the harness take `ms` as now.
  void now(std::int64_t ms) {
    now_.reset();
    now_.emplace("CMD_HARNESS_NOW_MS", std::to_string(ms));
  }

  void person(std::string_view id, std::string_view name, bool is_owner = false) {
    sql("INSERT INTO people (id, name, color_idx, is_owner) VALUES ('" + std::string(id) + "', '" +
        std::string(name) + "', 1, " + (is_owner ? "1" : "0") + ")");
  }

  // `title` is SQL: a quoted text or NULL.
  void meeting(std::string_view id, std::string_view title, std::int64_t started_at,
               std::string_view collection = "NULL") {
    sql("INSERT INTO meetings (id, title, started_at, source, origin_device, status, collection_id) VALUES ('" +
        std::string(id) + "', " + std::string(title) + ", " + std::to_string(started_at) + ", 'zoom', 'd', 'ready', " +
        std::string(collection) + ")");
  }

  // A follow-up row with the text "t-<id>"; `columns` and `values` (each
  // starting with a comma) give more of its columns.
  void row(std::string_view id, std::string_view columns = "", std::string_view values = "") {
    sql("INSERT INTO follow_ups (id, text" + std::string(columns) + ") VALUES ('" + std::string(id) + "', 't-" +
        std::string(id) + "'" + std::string(values) + ")");
  }

  std::optional<std::string> column(std::string_view id, std::string_view name) {
    return text("SELECT " + std::string(name) + " FROM follow_ups WHERE id = '" + std::string(id) + "'");
  }

  // The last answer's value with its keys in the order they were sent.
  nlohmann::ordered_json ordered_value() const {
    for (const auto& line : last_.lines) {
      auto value = nlohmann::ordered_json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (value.is_object() && value.contains("ok")) return value["value"];
    }
    return nullptr;
  }

  qarn_core::testing::ScopedTz berlin_{"Europe/Berlin"};
  std::optional<qarn_core::testing::EnvGuard> now_;
};

}  // namespace corvane::testing
