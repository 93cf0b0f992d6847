// Ask's retrieval finds the passages of the shared table of scripts: its
// keywords are the words the transcript index is asked for, in any script.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ask_library.hpp"
#include "qarn_agent/brain/ask/retrieve.hpp"
#include "qarn_agent/brain/ask/words.hpp"
#include "script_search_cases.hpp"

namespace qarn_agent::brain::ask {
namespace ask_script_search_test {

class AskScriptSearch : public testing::AskLibrary {};

// A question of one keyword finds exactly the table's sentences; one of
// more (any of them may match) finds at least those.
TEST_F(AskScriptSearch, EveryScriptIsFoundAsTheSearchFindsIt) {
  std::map<std::string, std::string> key_of;  // by meeting id
  std::int64_t start = 1000;
  for (const auto& sentence : qarn_test::kScriptSentences) {
    const auto id = meeting("Call", ++start);
    transcript(id, {{std::nullopt, 0, sentence.text}});
    key_of[id] = sentence.key;
  }
  for (const auto& q : qarn_test::kScriptQueries) {
    const auto words = keywords(q.query);
    if (words.empty()) continue;  // single letters are no keywords
    auto sources = global_sources(db_, q.query, words);
    ASSERT_TRUE(sources) << sources.error().debug();
    std::set<std::string> found;
    for (const auto& source : *sources)
      if (source.kind == SourceKind::Excerpt) found.insert(key_of[source.meeting_id]);
    const auto wanted = qarn_test::script_keys(q.finds);
    const std::set<std::string> table(wanted.begin(), wanted.end());
    if (words.size() == 1) {
      EXPECT_EQ(found, table) << q.query;
    } else {
      EXPECT_TRUE(std::ranges::includes(found, table)) << q.query;
    }
  }
}

}  // namespace ask_script_search_test
}  // namespace qarn_agent::brain::ask
