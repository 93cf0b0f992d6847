// What the importer recorded about a meeting made from files written
// elsewhere: the receipt, the file's own transcript turns, the speaker labels
// of a text-only import and the owner names of imported action items. Only
// read here; importing writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::repo {

struct MeetingImport {
  std::string kind;  // what the meeting was made of, e.g. "imported:notes"
  std::string receipt;  // the one-line receipt shown to the user
  std::string timing;  // "exact" or "estimated", as stored
  std::vector<std::string> attendees;
  std::optional<std::string> plan_key;

  friend bool operator==(const MeetingImport&, const MeetingImport&) = default;
};

struct ImportedTurn {
  std::optional<std::string> speaker;  // the label as the file writes it
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;

  friend bool operator==(const ImportedTurn&, const ImportedTurn&) = default;
};

// True for "imp:" followed by one or more ASCII digits and nothing else: the
// speaker keys of a text-only import, as against a recorded track's keys.
bool is_import_key(std::string_view speaker_key);

// Speaker key to the label a text-only import gave it.
using SpeakerLabels = std::unordered_map<std::string, std::string>;

// The label of an import key the labels hold, else none: the name every
// reader of a transcript shows for that speaker, as the file wrote it.
const std::string* imported_label(const SpeakerLabels& labels, std::string_view speaker_key);

class ImportRepo {
 public:
  explicit ImportRepo(const Db& db) : db_(db) {}

  // Absent when the meeting has no receipt. Attendees that are not a JSON
  // array of strings read as none.
  Result<std::optional<MeetingImport>> meeting_import(const std::string& meeting_id) const;
  // In the order the file gave them.
  Result<std::vector<ImportedTurn>> imported_turns(const std::string& meeting_id) const;
  // Speaker key to label.
  Result<SpeakerLabels> speaker_labels(const std::string& meeting_id) const;
  // The same for each of `meeting_ids` that has any, in one read.
  Result<std::unordered_map<std::string, SpeakerLabels>> speaker_labels_of(
      const std::vector<std::string>& meeting_ids) const;
  // The owner name an imported note gave the follow-up, as the owner rule
  // reads it: none once a person owns it (follow_up_owner.hpp).
  Result<std::optional<std::string>> owner_name(const std::string& follow_up_id) const;

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
