#include "corvane/updater/install_layout.hpp"

#include <system_error>

#include "corvane/updater/install.hpp"

namespace corvane::updater::install_layout {

namespace fs = std::filesystem;

namespace {

// <prefix> of <prefix>/lib/Orvek.app/Contents/MacOS/corvane, or the build
// folder of <build>/bin/corvane.
fs::path prefix_of(const fs::path& program) {
  if (auto bundle = updater::mac::bundle_of(program)) return bundle->parent_path().parent_path();
  return program.parent_path().parent_path();
}

}  // namespace

fs::path share_folder(const fs::path& program) { return prefix_of(program) / "share"; }

fs::path launcher_program(const fs::path& program) {
  const fs::path link = prefix_of(program) / "bin" / program.filename();
  std::error_code error;
  if (fs::equivalent(link, program, error)) return link;
  return program;
}

}  // namespace corvane::updater::install_layout
