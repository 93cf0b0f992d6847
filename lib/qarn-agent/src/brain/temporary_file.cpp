#include "qarn_agent/brain/temporary_file.hpp"

#include <random>

#include "qarn_support/files.hpp"

namespace qarn_agent::brain {
namespace {

// A clash of temporary names is redrawn; this many clashes in a row means
// something else is wrong.
constexpr int kTemporaryNameTries = 16;
constexpr std::size_t kRandomLetters = 6;

std::string random_letters(std::size_t count) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(kAlphabet[pick(engine)]);
  return out;
}

}  // namespace

qarn_core::Result<void> replace_through_temporary(const std::filesystem::path& target,
                                                  const TemporaryName& temporary_name, std::string_view bytes,
                                                  unsigned mode) {
  const qarn_support::ReplaceOptions options{.mode = mode};
  for (int attempt = 1;; ++attempt) {
    const auto temporary = target.parent_path() / temporary_name(random_letters(kRandomLetters));
    auto replaced = qarn_support::replace_file(target, temporary, bytes, options);
    if (replaced) return {};
    const bool name_taken = replaced.error().code == std::errc::file_exists && replaced.error().path == temporary;
    if (!name_taken || attempt == kTemporaryNameTries) return qarn_core::fail(qarn_core::Error(replaced.error()));
  }
}

}  // namespace qarn_agent::brain
