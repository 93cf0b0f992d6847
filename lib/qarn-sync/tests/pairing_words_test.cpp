#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qarn_sync/pairing.hpp"

namespace qarn_sync::pairing_words_test {
namespace {

// The output of a program on this computer, or none when it failed.
std::optional<std::string> words_from_xkcdpass() {
  // Debian's xkcdpass ships the same EFF short list as a plain word file.
  const char* command =
      "/usr/bin/python3 -c 'import xkcdpass.xkcd_password as x; "
      "print(open(x.locate_wordfile(\"eff-short\")).read(), end=\"\")'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command, "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, got);
  if (::pclose(pipe.release()) != 0) return std::nullopt;
  return out;
}

TEST(PairingWords, TheListIsTheEffShortListOneAsDebianShipsIt) {
  const auto& words = pairing::wordlist();
  ASSERT_EQ(words.size(), 1296U);
  EXPECT_EQ(words.front(), "acid");
  EXPECT_EQ(words.back(), "zoom");
  const auto shipped = words_from_xkcdpass();
  ASSERT_TRUE(shipped) << "xkcdpass is installed by scripts/setup";
  std::vector<std::string> theirs;
  std::istringstream lines(*shipped);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) theirs.push_back(line);
  EXPECT_EQ(words, theirs);
}

TEST(PairingWords, DrawsThrowAwayTheUnevenTopOfTheRange) {
  // 4294966032 = 3314017 × 1296, the first value that would favour low words.
  std::deque<std::uint32_t> values{4294966032U, 4294967295U, 4294966031U, 1297U};
  auto source = [&] {
    const auto value = values.front();
    values.pop_front();
    return value;
  };
  EXPECT_EQ(pairing::new_words(2, source), (std::vector<std::string>{"zoom", pairing::wordlist()[1]}));
  EXPECT_TRUE(values.empty());
}

TEST(PairingWords, TypedCodesSplitIntoListWords) {
  struct Case {
    std::string typed;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"acid yo yo zoom", {"acid", "yo-yo", "zoom"}},
      {"ACID.Acorn..acre", {"acid", "acorn", "acre"}},
      {"acid,  acorn\tacre", {"acid", "acorn", "acre"}},
      {"yo-yo", {"yo-yo"}},
      {"-_., ", {}},
      {"acid__YO_yo\u00A0zoom", {"acid", "yo-yo", "zoom"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pairing::split_code(c.typed), c.words) << c.typed;
  EXPECT_EQ(pairing::normalize(" ÉCLAIR -- Acid "), "éclair-acid");
}

TEST(PairingWords, NewCodesAreSixListWords) {
  const auto& list = pairing::wordlist();
  for (int i = 0; i < 20; ++i) {
    const auto code = pairing::new_code();
    const auto words = pairing::split_code(code);
    ASSERT_EQ(words.size(), 6U) << code;
    for (const auto& word : words) EXPECT_NE(std::find(list.begin(), list.end(), word), list.end()) << code;
    const auto hyphens = std::count(code.begin(), code.end(), '-');
    const auto yoyos = std::count(words.begin(), words.end(), "yo-yo");
    EXPECT_EQ(hyphens, 5 + yoyos) << code;
  }
}

TEST(PairingWords, FileNamesKeepOnlySafeCharacters) {
  const std::string seventy(70, 'a');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "pair-device.corvane-pair"},
      {"   ", "pair-device.corvane-pair"},
      {" Anna's Mac ", "pair-Anna-s-Mac.corvane-pair"},
      {"Zoë_2", "pair-Zo-_2.corvane-pair"},
      {seventy, "pair-" + std::string(64, 'a') + ".corvane-pair"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(pairing::file_name(name), file) << name;
}

}  // namespace
}  // namespace qarn_sync::pairing_words_test
