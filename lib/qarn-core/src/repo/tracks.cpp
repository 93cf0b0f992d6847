#include "qarn_core/repo/tracks.hpp"

#include "qarn_core/repo/column.hpp"

namespace qarn_core::repo {
namespace {

constexpr EnumTexts<TrackKind, 3> kKinds{"TrackKind", {"mic", "system", "mixed"}};
constexpr std::array<std::string_view, 3> kDebugNames = {"Mic", "System", "Mixed"};

}  // namespace

std::string_view to_text(TrackKind kind) { return kKinds.text(kind); }

std::string_view debug_name(TrackKind kind) { return kDebugNames[static_cast<std::size_t>(kind)]; }

Result<TrackKind> track_kind_from_text(std::string_view text) { return kKinds.parse(text); }

Result<TrackKind> track_kind_column(const Row& row, int col) {
  return enum_column(row, col, track_kind_from_text);
}

Result<std::optional<TrackKind>> opt_track_kind_column(const Row& row, int col) {
  if (row.is_null(col)) return std::optional<TrackKind>{};
  return std::optional<TrackKind>(QARN_TRY(track_kind_column(row, col)));
}

}  // namespace qarn_core::repo
