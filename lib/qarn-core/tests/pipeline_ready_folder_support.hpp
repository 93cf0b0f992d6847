// What a meeting's folder holds at the moment its row turns ready: sync, the
// exports and a delete read the folder from then on, so it must hold only
// what it keeps by then.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::pipeline::testing_support {

struct FolderAtReady {
  std::filesystem::path folder;
  // The folder's names, sorted, once the row turned ready.
  std::optional<std::vector<std::string>> names;
};

inline void list_folder_at_ready(sqlite3_context* context, int, sqlite3_value**) {
  auto* at = static_cast<FolderAtReady*>(sqlite3_user_data(context));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(at->folder))
    names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  at->names = std::move(names);
  sqlite3_result_null(context);
}

// Lists `at.folder` into `at` as a meeting of `db`'s connection turns ready.
inline Result<void> watch_ready(const Db& db, FolderAtReady& at) {
  return db.with_conn([&](Conn& conn) -> Result<void> {
    if (sqlite3_create_function_v2(conn.raw(), "list_folder_at_ready", 0, SQLITE_UTF8, &at, list_folder_at_ready,
                                   nullptr, nullptr, nullptr) != SQLITE_OK)
      return fail(conn.last_error());
    return conn.exec_script(
        "CREATE TEMP TRIGGER folder_at_ready AFTER UPDATE OF status ON meetings "
        "WHEN NEW.status = 'ready' BEGIN SELECT list_folder_at_ready(); END");
  });
}

}  // namespace qarn_core::pipeline::testing_support
