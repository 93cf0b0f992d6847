// Writing, checking and removing the skill file.
#include "qarn_agent/install/skill.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "install/skill_template.hpp"
#include "qarn_agent/connect/safe_edit.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::install {
namespace {

constexpr std::string_view kDisplayNamePlaceholder = "{{DISPLAY_NAME}}";

std::filesystem::path skill_file_under(const std::filesystem::path& home, std::string_view program_folder) {
  return home / program_folder / "skills" / "corvane" / "SKILL.md";
}

}  // namespace

Error io_err(std::string_view verb, const std::filesystem::path& path, const std::error_code& error) {
  return Error{Error::Kind::Files, fmt::format("Could not {} {}: {}.", verb, path.string(), error.message())};
}

std::string render_skill(std::string_view display_name) {
  std::string name;
  for (char c : display_name) {
    if (c != '\n' && c != '\r' && c != '"' && c != '\\') name.push_back(c);
  }
  const std::string cleaned(qarn_support::trim(name));
  std::string out;
  std::string_view rest = kSkillTemplate;
  for (auto at = rest.find(kDisplayNamePlaceholder); at != std::string_view::npos;
       at = rest.find(kDisplayNamePlaceholder)) {
    out.append(rest.substr(0, at)).append(cleaned);
    rest.remove_prefix(at + kDisplayNamePlaceholder.size());
  }
  return out.append(rest);
}

SkillState skill_state(const std::filesystem::path& path) {
  auto text = connect::read_text(path);
  if (!text || !*text) return SkillState::Missing;
  return **text == render_skill(kSkillDisplayName) ? SkillState::Current : SkillState::Stale;
}

InstallResult<void> write_skill(const std::filesystem::path& path) {
  const std::string text = render_skill(kSkillDisplayName);
  if (auto current = connect::read_text(path); current && *current && **current == text) return {};

  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(io_err("create the folder", folder, error));

  std::optional<mode_t> mode;
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  const std::string name = path.has_filename() ? path.filename().string() : std::string("file");
  auto temporary = connect::temp_file(folder, name, mode);
  if (!temporary) return std::unexpected(io_err("write", path, temporary.error()));
  if (auto written = temporary->write_and_sync(text)) return std::unexpected(io_err("write", path, written));
  std::filesystem::rename(temporary->path(), path, error);
  if (error) return std::unexpected(io_err("replace", path, error));
  temporary->keep();
  return {};
}

InstallResult<void> remove_skill_dir(const std::filesystem::path& skill_file) {
  if (!skill_file.has_parent_path()) return {};
  const auto folder = skill_file.parent_path();
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    return std::unexpected(io_err("remove", folder, error));
  }
  return {};
}

std::filesystem::path claude_skill_path(const std::filesystem::path& home) { return skill_file_under(home, ".claude"); }
std::filesystem::path codex_skill_path(const std::filesystem::path& home) { return skill_file_under(home, ".codex"); }

}  // namespace qarn_agent::install
