#include "qarn_core/repo/imports.hpp"

#include <fmt/format.h>

#include "qarn_core/db/json_text.hpp"
#include "qarn_core/repo/column.hpp"
#include "qarn_core/repo/follow_up_owner.hpp"
#include "qarn_core/text/unicode.hpp"

namespace qarn_core::repo {

bool is_import_key(std::string_view speaker_key) {
  constexpr std::string_view kPrefix = "imp:";
  if (!speaker_key.starts_with(kPrefix) || speaker_key.size() == kPrefix.size()) return false;
  for (char c : speaker_key.substr(kPrefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

const std::string* imported_label(const SpeakerLabels& labels, std::string_view speaker_key) {
  if (!is_import_key(speaker_key)) return nullptr;
  auto found = labels.find(std::string(speaker_key));
  return found == labels.end() ? nullptr : &found->second;
}

Result<std::optional<MeetingImport>> ImportRepo::meeting_import(const std::string& meeting_id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_opt(
        "SELECT kind, receipt, timing, attendees, plan_key FROM meeting_imports WHERE meeting_id = ?1", {meeting_id},
        [](const Row& row) -> Result<MeetingImport> {
          // Fallible columns first: returning from inside a braced
          // initializer leaks the members already made (g++ 12).
          auto kind = QARN_TRY(text_column(row, 0));
          auto receipt_text = QARN_TRY(text_column(row, 1));
          auto timing = QARN_TRY(text_column(row, 2));
          MeetingImport receipt{
              .kind = std::move(kind),
              .receipt = std::move(receipt_text),
              .timing = std::move(timing),
              .attendees = {},
              .plan_key = row.opt_text(4),
          };
          // The attendee list is a convenience shown beside the receipt; a
          // damaged one must not hide the rest.
          if (auto attendees = row.opt_text(3)) {
            if (auto parsed = parse_json_string_array(*attendees)) receipt.attendees = std::move(*parsed);
          }
          return receipt;
        });
  });
}

Result<std::vector<ImportedTurn>> ImportRepo::imported_turns(const std::string& meeting_id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(
        "SELECT speaker, start_ms, end_ms, text FROM imported_turns WHERE meeting_id = ?1 ORDER BY idx", {meeting_id},
        [](const Row& row) -> Result<ImportedTurn> {
          auto text = QARN_TRY(text_column(row, 3));
          auto speaker = row.opt_text(0);
          if (speaker) speaker = clean_line(*speaker);
          return ImportedTurn{
              .speaker = std::move(speaker),
              .start_ms = row.int64(1),
              .end_ms = row.int64(2),
              .text = std::move(text),
          };
        });
  });
}

namespace {

// A row of (speaker key, label) into the labels.
Result<void> add_label(SpeakerLabels& labels, const Row& row, int first) {
  auto key = QARN_TRY(text_column(row, first));
  auto label = QARN_TRY(text_column(row, first + 1));
  // An older build stored a file's label as it was.
  labels.insert_or_assign(std::move(key), clean_line(label));
  return {};
}

}  // namespace

Result<SpeakerLabels> ImportRepo::speaker_labels(const std::string& meeting_id) const {
  return db_.with_conn([&](Conn& conn) -> Result<SpeakerLabels> {
    SpeakerLabels labels;
    QARN_CHECK(conn.each("SELECT speaker_key, label FROM imported_speaker_labels WHERE meeting_id = ?1", {meeting_id},
                         [&](const Row& row) { return add_label(labels, row, 0); }));
    return labels;
  });
}

Result<std::unordered_map<std::string, SpeakerLabels>> ImportRepo::speaker_labels_of(
    const std::vector<std::string>& meeting_ids) const {
  std::unordered_map<std::string, SpeakerLabels> out;
  if (meeting_ids.empty()) return out;
  QARN_CHECK(db_.with_conn([&](Conn& conn) {
    return conn.each(
        "SELECT meeting_id, speaker_key, label FROM imported_speaker_labels "
        "WHERE meeting_id IN (SELECT value FROM json_each(?1))",
        {to_json_string_array(meeting_ids)}, [&](const Row& row) { return add_label(out[row.text(0)], row, 1); });
  }));
  return out;
}

Result<std::optional<std::string>> ImportRepo::owner_name(const std::string& follow_up_id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_opt_text(fmt::format("SELECT {} FROM follow_ups f {} WHERE f.id = ?1",
                                           follow_up_owner::kImportedName, follow_up_owner::kImportedNameJoin),
                               {follow_up_id});
  });
}

}  // namespace qarn_core::repo
