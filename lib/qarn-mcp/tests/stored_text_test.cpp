// A library written through every door that takes text from outside (files
// brought in by the import, an agent's tools, the page's own edits and its
// summary templates, the settings row they sync through, the rows another
// computer sends), each
// given bells, escapes, a terminal's title sequence, C1 controls and line
// separators, holds none of them afterwards: every text value of every
// column of every table is read back, so a column added later is read too.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent_library.hpp"
#include "qarn_core/importer/apply.hpp"
#include "qarn_core/importer/plan.hpp"
#include "qarn_core/importer/scan.hpp"
#include "qarn_core/naming/people.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/facts.hpp"
#include "qarn_core/repo/followups.hpp"
#include "qarn_core/repo/organize.hpp"
#include "qarn_core/repo/tasks.hpp"
#include "qarn_core/text/stored_text.hpp"
#include "qarn_core/voiceprints/vault.hpp"
#include "qarn_agent/brain/settings.hpp"
#include "qarn_agent/brain/settings_changes.hpp"
#include "qarn_sync/apply.hpp"
#include "qarn_sync/ops.hpp"
#include "qarn_sync/settings_sync.hpp"
#include "qarn_mcp/tools/tools.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_mcp::store::testing {
namespace {

namespace importer = qarn_core::importer;
using nlohmann::json;

// ESC, BEL, a title-setting sequence, CSI as one C1 character, DEL, the
// line and paragraph separators and a Windows line end; the doors that are
// not files also get a NUL, which makes a file no text.
using namespace std::string_literals;
const std::string kHostile = "A\x1b]0;owned\x07 B\x1b[31m C\u009b1m D\x7f E\u2028F\u2029G\r\nH";
const std::string kHostileNul = kHostile + "\0I"s;

// The control characters of `text` that its column may not hold, as code
// points.
std::vector<char32_t> refused_controls(std::string_view text, bool one_line) {
  std::vector<char32_t> found;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = qarn_support::next_code_point(text, pos);
    if (!qarn_support::is_control(cp)) continue;
    if (!one_line && (cp == U'\t' || cp == U'\n')) continue;
    found.push_back(cp);
  }
  return found;
}

// Every text inside a JSON value (keys and strings), which the column holds
// escaped.
void json_texts(const json& value, std::vector<std::string>& out) {
  if (value.is_string()) out.push_back(value.get<std::string>());
  if (value.is_array())
    for (const auto& item : value) json_texts(item, out);
  if (value.is_object())
    for (const auto& [key, item] : value.items()) {
      out.push_back(key);
      json_texts(item, out);
    }
}

class StoredText : public AgentLibrary {
 protected:
  void put(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Every table, every column, every value stored as text: "table.column:
  // value" for each one holding a control character it may not hold.
  std::vector<std::string> controls_anywhere() {
    std::vector<std::string> faults;
    std::vector<std::string> tables;
    EXPECT_TRUE(db_->with_conn([&](qarn_core::Conn& conn) -> qarn_core::Result<void> {
      QARN_CHECK(conn.each("SELECT name FROM sqlite_master WHERE type = 'table'", {},
                           [&](const qarn_core::Row& row) { tables.push_back(row.text(0)); }));
      for (const auto& table : tables) {
        std::vector<std::string> columns;
        QARN_CHECK(conn.each(fmt::format("SELECT name FROM pragma_table_info('{}')", table), {},
                             [&](const qarn_core::Row& row) { columns.push_back(row.text(0)); }));
        for (const auto& column : columns) {
          const std::string where = table + "." + column;
          // A tab or a line feed in a one-line column is a fault too.
          const bool one_line = qarn_core::stored_text::one_line_column(table, column);
          QARN_CHECK(conn.each(
              fmt::format("SELECT \"{}\" FROM \"{}\" WHERE typeof(\"{}\") = 'text'", column, table, column), {},
              [&](const qarn_core::Row& row) {
                const std::string value = row.text(0);
                std::vector<std::string> texts{value};
                const auto parsed = json::parse(value, nullptr, false);
                if (!parsed.is_discarded() && (parsed.is_array() || parsed.is_object())) json_texts(parsed, texts);
                for (const auto& text : texts)
                  if (!refused_controls(text, one_line).empty()) faults.push_back(where + ": " + json(text).dump());
              }));
        }
      }
      return {};
    }));
    EXPECT_GT(tables.size(), 20u);
    return faults;
  }

  void import_files() {
    const auto in = dir_ / "in";
    const std::string vtt = fmt::format("WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<v Ann{}>We start.</v>\n\n"
                                        "00:00:03.000 --> 00:00:04.000\n<v Bo>Fine {}</v>\n",
                                        kHostile, kHostile);
    put(in / "Design review.vtt", vtt);
    put(in / "Standup.srt", fmt::format("1\n00:00:01,000 --> 00:00:02,000\nCy{}: Hello {}\n\n"
                                        "2\n00:00:03,000 --> 00:00:04,000\nDee: Bye\n",
                                        kHostile, kHostile));
    put(in / "Planning.md",
        fmt::format("---\ntype: meeting\ntitle: \"Plan \\u001b]0;owned\\u0007 \\u2028 it\"\ndate: 2024-01-10\n"
                    "attendees: [\"Eve\\u001b[31m\\u0007\", \"Fay\\u009b\\u2028Lu\"]\n---\n# Planning\n\n{}\n\n"
                    "## Action items\n- [ ] Send {}\n",
                    kHostile, kHostile));
    const auto scanned = importer::scan::scan({in});
    importer::apply::ApplyOptions options;
    options.origin_device = "Desk";
    options.data_dir = dir_.path();
    options.local_to_utc = [](const qarn_import::LocalTime& local) -> std::optional<std::int64_t> {
      return local.as_if_utc_ms();
    };
    auto report = importer::apply::apply_plan_with_progress(*db_, scanned, importer::pair::plan(scanned.items),
                                                             options, [](std::uint64_t, std::uint64_t) {});
    ASSERT_TRUE(report) << report.error().debug();
    ASSERT_EQ(report->created, 3u) << (report->failures.empty() ? "" : report->failures[0].error);
  }

  // Refused calls store nothing; accepted ones store their text cleaned.
  void agent_writes(const std::string& meeting_id, const std::string& person_id) {
    const std::string separated = "Plan\u2028B\u2029C";
    const auto ask = [&](std::string_view tool, json arguments) {
      (void)tools::call(store(), "agent", tool, arguments);
    };
    for (const std::string& text : {kHostileNul, separated}) {
      ask("write_summary", {{"meeting_id", meeting_id}, {"title", text}, {"format_label", text},
                            {"summary_markdown", "## Notes\r\n" + text}, {"collection", text}, {"topics", {text}}});
      ask("update_meeting", {{"meeting_id", meeting_id}, {"title", text}, {"format_label", text},
                             {"topics", {text}}, {"collection", text + " 2"}});
      ask("add_follow_ups", {{"meeting_id", meeting_id}, {"items", {{{"text", text}, {"external_ref", text}}}}});
      ask("update_person", {{"person_id", person_id}, {"role", text}, {"org", text},
                            {"add_facts", {{{"text", text}, {"meeting_id", meeting_id}, {"source_ms", 0},
                                            {"state", "high"}}}}});
      ask("create_task", {{"text", text}, {"notes", text + "\r\nnext"}, {"meeting_id", meeting_id}});
      ask("set_upcoming_meetings", {{"events", {{{"title", text}, {"starts_at", "2030-01-01T10:00:00Z"},
                                                 {"ends_at", "2030-01-01T11:00:00Z"}, {"attendees", {text}}}}}});
      ask("log_actions", {{"meeting_id", meeting_id}, {"actions", {{{"kind", "todo"}, {"description", text},
                                                                    {"ref", text}}}}});
      ask("propose_speaker_evidence", {{"meeting_id", meeting_id}, {"speaker_key", "imp:0"},
                                       {"person_name", text}, {"quote", text}, {"source_ms", 0}});
    }
  }

  // What the page's own edits store: they go through these repositories.
  void page_edits(const std::string& meeting_id, const std::string& person_id) {
    namespace repo = qarn_core::repo;
    (void)repo::MeetingRepo(*db_).create({.title = kHostileNul, .started_at = 5, .origin_device = "dev"});
    (void)repo::OrganizeRepo(*db_).rename(meeting_id, "Renamed\u2028title");
    auto task = repo::TaskRepo(*db_).create({.text = kHostileNul, .notes = kHostileNul});
    ASSERT_TRUE(task) << task.error().debug();
    (void)repo::TaskRepo(*db_).update(task->id, {.text = kHostileNul + " again", .notes = std::optional(kHostileNul)});
    auto follow_up = repo::FollowUpRepo(*db_).create({.meeting_id = meeting_id, .text = kHostileNul});
    ASSERT_TRUE(follow_up) << follow_up.error().debug();
    ASSERT_TRUE(repo::FollowUpRepo(*db_).update(follow_up->id, kHostileNul + " edited", std::nullopt, std::nullopt));
    ASSERT_TRUE(repo::PeopleRepo(*db_).set_role_org(person_id, kHostileNul, kHostileNul, std::nullopt));
    auto vault = qarn_core::voiceprints::VoiceVault::open(*db_, dir_.path());
    ASSERT_TRUE(vault) << vault.error().debug();
    ASSERT_TRUE(qarn_core::naming::update_person(
        *db_, *vault, person_id,
        {.name = "Gil\u2028Ray", .role = kHostileNul, .org = kHostileNul, .consent_note = kHostileNul}));
    ASSERT_TRUE(repo::FactRepo(*db_).create({.person_id = person_id, .text = kHostileNul}));
  }

  // The page's summary templates: one with controls is refused, one with
  // separators kept; the settings row that carries them to other computers
  // is written from brain.json.
  void template_edits() {
    namespace brain = qarn_agent::brain::settings;
    const auto refused = brain::save_template_in(dir_.path(), std::nullopt, kHostileNul, kHostileNul);
    ASSERT_TRUE(refused) << refused.error().debug();
    EXPECT_TRUE(*refused) << "a template with controls was saved";
    const auto saved = brain::save_template_in(dir_.path(), std::nullopt, "Plan\u2028B", "Plan\u2029B\r\nC");
    ASSERT_TRUE(saved) << saved.error().debug();
    EXPECT_EQ(*saved, std::nullopt);

    struct BrainSink : qarn_sync::settings_sync::SettingsSink {
      std::filesystem::path data_dir;
      std::optional<json> current() override {
        return qarn_sync::settings_sync::subset(json::object(), json(brain::to_value(brain::load(data_dir))));
      }
      json defaults() override {
        return qarn_sync::settings_sync::subset(json::object(),
                                                json(brain::to_value(brain::BrainSettings::defaults())));
      }
      qarn_support::Result<void, std::string> merge(const json&) override { return {}; }
      std::vector<std::string> take_replaced() override { return {}; }
      void give_back_replaced(const std::vector<std::string>&) override {}
    } sink;
    sink.data_dir = dir_.path();
    auto published = qarn_sync::settings_sync::publish_current(*db_, sink);
    ASSERT_TRUE(published) << published.error().message();
    EXPECT_TRUE(*published);
  }

  // Rows another computer sends are stored as this library's doors store
  // them, whatever that computer's build let through.
  void synced_rows() {
    using qarn_sync::Body;
    using qarn_sync::EntityKind;
    using qarn_sync::Hlc;
    using qarn_sync::Op;
    const auto op = [](EntityKind kind, const std::string& id, json tables) {
      return Op{qarn_core::new_id(), Hlc{static_cast<std::uint64_t>(qarn_core::now_ms()), 0, "peer"}, kind, id,
                Body::value(json{{"tables", tables}})};
    };
    const std::string meeting = qarn_core::new_id();
    const std::string person = qarn_core::new_id();
    const json topics = json::array({kHostileNul, "ok"});
    const Op ops[] = {
        op(EntityKind::Meeting, meeting,
           {{"meetings",
             {{{"id", meeting}, {"title", kHostileNul}, {"summary_md", kHostileNul}, {"topics", topics.dump()},
               {"format_label", kHostileNul}, {"started_at", 1000}, {"source", "mic"}, {"origin_device", kHostileNul},
               {"status", "ready"}}}}}),
        op(EntityKind::Person, person,
           {{"people",
             {{{"id", person}, {"name", kHostileNul}, {"role", kHostileNul}, {"color_idx", 1},
               {"consent_note", kHostileNul}}}}}),
    };
    qarn_sync::apply::Prepared prepared(*db_);
    for (const auto& one : ops) {
      auto applied = qarn_sync::apply::remote_while(
          *db_, prepared, one, [](qarn_core::Conn&) -> qarn_sync::Result<bool> { return true; },
          [](qarn_core::Conn&) -> qarn_sync::Result<void> { return {}; });
      ASSERT_TRUE(applied) << applied.error().message();
      ASSERT_TRUE(*applied);
      EXPECT_EQ(**applied, qarn_sync::apply::Applied::done());
    }
  }
};

TEST_F(StoredText, NoDoorStoresAControlCharacter) {
  import_files();
  // The note's text keeps its lines.
  EXPECT_EQ(shell("SELECT count(*) FROM meetings WHERE summary_md GLOB '*owned*' AND instr(summary_md, char(10)) > 0;"),
            "1\n");
  std::string meeting_id;
  ASSERT_TRUE(db_->with_conn([&](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    meeting_id = QARN_TRY(conn.query_opt_text("SELECT id FROM meetings WHERE title = 'Standup'")).value_or("");
    return {};
  }));
  const std::string person_id = person("Gil");
  agent_writes(meeting_id, person_id);
  page_edits(meeting_id, person_id);
  template_edits();
  synced_rows();

  // Each door wrote: the check above read what they stored.
  EXPECT_EQ(shell("SELECT (SELECT count(*) FROM upcoming_meetings), (SELECT count(*) FROM agent_actions), "
                  "(SELECT count(*) FROM speaker_evidence), (SELECT count(*) FROM person_facts), "
                  "(SELECT count(*) FROM collections WHERE name GLOB 'Plan*'), "
                  "(SELECT count(*) FROM follow_ups WHERE created_by = 'agent'), "
                  "(SELECT count(*) FROM meetings WHERE format_label = 'Plan B C'), "
                  "(SELECT count(*) FROM device_free_settings WHERE body GLOB '*Plan B*'), "
                  "(SELECT count(*) FROM meetings WHERE title GLOB 'A]0;owned*' AND origin_device GLOB 'A]0;owned*'), "
                  "(SELECT count(*) FROM people WHERE name GLOB 'A]0;owned*');"),
            "1|2|1|2|2|2|1|1|1|1\n");
  EXPECT_EQ(controls_anywhere(), std::vector<std::string>{});
  // What was cleaned is still there: a label loses only its controls, a
  // title turns its separators into spaces, an agent's summary keeps its
  // lines.
  EXPECT_EQ(shell("SELECT count(*) FROM imported_speaker_labels WHERE label GLOB 'Ann*owned*'; "
                  "SELECT title, summary_md FROM meetings WHERE id = '" + meeting_id + "';"),
            "1\nRenamed title|## Notes\nPlan\nB\nC\n");
  // A person's consent note keeps its lines, a name does not.
  EXPECT_EQ(shell("SELECT name, instr(consent_note, char(10)) > 0 FROM people WHERE id = '" + person_id + "';"),
            "Gil Ray|1\n");
}

}  // namespace
}  // namespace qarn_mcp::store::testing
