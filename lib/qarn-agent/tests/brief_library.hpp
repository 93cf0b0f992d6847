// The Ask test library with the agent store over it, for the tests of what
// the built-in agent reads before a summary and writes after it.
#pragma once

#include <memory>
#include <string>

#include "ask_library.hpp"
#include "qarn_mcp/store/store.hpp"

namespace qarn_agent::brain::testing {

class BriefLibrary : public ask::testing::AskLibrary {
 protected:
  // The store works on a connection of its own, as the runner's does.
  const qarn_mcp::store::CoreStore& store() {
    if (!store_) {
      auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
      EXPECT_TRUE(db) << db.error().debug();
      store_.emplace(std::make_shared<qarn_core::Db>(std::move(*db)), dir_.path());
    }
    return *store_;
  }

  qarn_mcp::store::MeetingView view(const std::string& meeting_id) {
    auto got = store().get_meeting(meeting_id, false);
    EXPECT_TRUE(got) << got.error().message();
    return got ? *got : qarn_mcp::store::MeetingView{};
  }

  // The label the store shows for a speaker of the meeting.
  std::string label(const std::string& meeting_id, std::string_view key) {
    for (const auto& s : view(meeting_id).speakers)
      if (s.key == key) return s.label;
    return {};
  }

 private:
  std::optional<qarn_mcp::store::CoreStore> store_;
};

}  // namespace qarn_agent::brain::testing
