#include "qarn_core/repo/tracks.hpp"

#include <fmt/core.h>

#include "qarn_core/repo/column.hpp"

namespace qarn_core::repo {

std::string_view to_text(TrackKind kind) {
  switch (kind) {
    case TrackKind::Mic: return "mic";
    case TrackKind::System: return "system";
    case TrackKind::Mixed: return "mixed";
  }
  return "mic";
}

std::string_view debug_name(TrackKind kind) {
  switch (kind) {
    case TrackKind::Mic: return "Mic";
    case TrackKind::System: return "System";
    case TrackKind::Mixed: return "Mixed";
  }
  return "Mic";
}

Result<TrackKind> track_kind_from_text(std::string_view text) {
  for (auto kind : {TrackKind::Mic, TrackKind::System, TrackKind::Mixed})
    if (to_text(kind) == text) return kind;
  return fail(Error::invalid(fmt::format("unknown TrackKind `{}`", text)));
}

Result<TrackKind> track_kind_column(const Row& row, int col) {
  return enum_column(row, col, track_kind_from_text);
}

Result<std::optional<TrackKind>> opt_track_kind_column(const Row& row, int col) {
  if (row.is_null(col)) return std::optional<TrackKind>{};
  return std::optional<TrackKind>(QARN_TRY(track_kind_column(row, col)));
}

}  // namespace qarn_core::repo
