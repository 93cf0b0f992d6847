// One meeting as a Markdown, plain-text, SRT, WebVTT or Word file in the
// user's Downloads folder. The format is checked before the folder is looked
// at, and the folder before the meeting is read, so a refused request writes
// nothing.
#include <array>

#include "corvane/commands/organize.hpp"
#include "corvane/commands/tasks.hpp"
#include "organize_private.hpp"
#include "qarn_core/export/captions.hpp"
#include "qarn_core/export/documents.hpp"
#include "qarn_core/export/docx.hpp"
#include "qarn_core/export/file_stem.hpp"
#include "qarn_core/export/meeting.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands::organize {
namespace {

using qarn_core::Db;
namespace exports = qarn_core::export_;

struct Spelling {
  std::string_view text;
  Format::Value format;
};

constexpr std::array<Spelling, 9> kSpellings = {{{"md", Format::Markdown},
                                                 {"markdown", Format::Markdown},
                                                 {"txt", Format::Text},
                                                 {"text", Format::Text},
                                                 {"srt", Format::Srt},
                                                 {"vtt", Format::Vtt},
                                                 {"webvtt", Format::Vtt},
                                                 {"docx", Format::Docx},
                                                 {"word", Format::Docx}}};

// A meeting without a transcript has no cue to write: an empty subtitle file
// is one players refuse.
constexpr std::string_view kNoSubtitles = "This meeting has no transcript to save as subtitles.";

bool captions(Format format) { return format.value() == Format::Srt || format.value() == Format::Vtt; }

// The file's bytes: text as UTF-8, the Word document as its archive.
std::string rendered(const exports::ExportMeeting& meeting, Format format) {
  switch (format.value()) {
    case Format::Markdown: return exports::to_markdown(meeting);
    case Format::Text: return exports::to_text(meeting);
    case Format::Srt: return exports::to_srt(meeting);
    case Format::Vtt: return exports::to_vtt(meeting);
    case Format::Docx: return exports::to_docx(meeting);
  }
  return {};
}

qarn_core::Awaitable<Reply> export_meeting(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto format_text = call.string_arg("format");
  if (!format_text) co_return std::unexpected(std::move(format_text.error()));
  auto format = Format::parse(*format_text);
  if (!format) co_return std::unexpected(std::string(kNotUnderstood));
  auto folder = tasks::downloads();
  if (!folder) co_return std::unexpected(std::move(folder.error()));
  auto work = [folder = std::move(*folder), id = std::move(*id), format = *format](const Db& db,
                                                                                    const auto&) -> Reply {
    auto path = export_to(db, folder, id, format);
    if (!path) return std::unexpected(std::move(path.error()));
    // Bytes of the path that are not UTF-8 are answered as U+FFFD.
    return json_string(path->string());
  };
  co_return co_await reply_on(std::move(*library), std::move(work));
}

}  // namespace

std::optional<Format> Format::parse(std::string_view text) {
  for (const auto& spelling : kSpellings)
    if (spelling.text == text) return Format(spelling.format);
  return std::nullopt;
}

std::string_view Format::extension() const {
  switch (value_) {
    case Markdown: return "md";
    case Text: return "txt";
    case Srt: return "srt";
    case Vtt: return "vtt";
    case Docx: return "docx";
  }
  return {};
}

Answered<std::filesystem::path> export_to(const Db& db, const std::filesystem::path& folder, std::string_view id,
                                          Format format) {
  auto meeting = exports::load_meeting(db, trimmed_id(id));
  if (!meeting) return std::unexpected(organize_error(meeting.error()));
  if (captions(format) && meeting->turns.empty()) return std::unexpected(std::string(kNoSubtitles));
  const std::string bytes = rendered(*meeting, format);
  auto path = tasks::write_unique(folder, exports::file_stem(*meeting), format.extension(), bytes);
  if (!path) {
    qarn_log::warn(kTarget, "export meeting: {}: {}", folder.string(), path.error().message());
    return std::unexpected(std::string(tasks::kNotSaved));
  }
  return std::move(*path);
}

std::vector<Command> export_commands() {
  return {{.name = "export_meeting", .mode = Mode::Async, .async = export_meeting}};
}

}  // namespace corvane::commands::organize
