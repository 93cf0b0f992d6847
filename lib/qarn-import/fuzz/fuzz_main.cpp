// A small mutation driver for the libFuzzer-style entry point: starts from
// texts shaped like what note tools and recorders write, mutates them
// (byte flips, inserted tokens, spliced seeds, cut and repeated ranges,
// invalid UTF-8) and also feeds pure random bytes. The sanitizers report
// any fault; the driver itself only counts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

const std::vector<std::string> kSeeds = {
    "---\ntitle: Weekly sync\ndate: 2024-03-05\nrecorded_local: 2024-03-05 14:30 PST\n---\n# Body\n",
    "---\ntags: [alpha, \"beta, gamma\", , delta]\npeople:\n  - Mara Lind\n- 'Jonas' # pm\n...\nrest",
    "---\nsummary: >\n  one\n  two\n\n  three\nlit: |-\n  a\n  b\nq: \"a \\\" b\"\n---\n",
    "2024-03-05T10:30:00.5+01:00",
    "Recorded 2024-07-04 09:00 ET then 2024-01-04 09:00 CT and 2024-03-05 14:30 UTC+5:30",
    "[00:01:02] Ann: at 10:30, then 2024 01:02:03,500 100:00:00",
    "GMT-03:30 CEST +0530 -12 PT Z Zulu",
    "See [[Mara Lind|Mara]] and ![[diagram.png]] in [[Notes#Q3]] Speaker 1 (Zoom)",
    "2024-03-05 — Q3 Planning (Transcript) Meeting 20240305_1430 Inés Núñez",
    "3/5/2024: Standup \xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80",
    "# Sync\n**Speakers:** Speaker 1 \xE2\x86\x92 Mara \xC2\xB7 S2 -> Jonas\n## Others' commitments\n"
    "- **Jonas:** deck\n**Lena**\n- venue\n  - [x] sub\n| Action | Owner | Due |\n|---|---|---|\n| a | b / c | d |\n"
    "## Transcript\n[00:01] **Mara:** hi\nMara Lind  0:03\nwords\n",
    "WEBVTT\n\nNOTE x\n\n1\n00:00:01.000 --> 00:00:02.000 align:start\n<v.loud Host>Hi &amp; &#233;</v>\n",
};

const std::vector<std::string> kTokens = {
    "---\n", "...\n", "\n", "\r\n", ":", " # ", "'", "\"", "[", "]", "[[", "]]", "|", ">", "- ", "  ",
    "2024-03-05", "T", " 14:30", ":59", ".123", "Z", "+05:30", "-0800", "UTC", "ET", "\xEF\xBB\xBF", "\xC3",
    "\xE2\x80", "\xF0\x9F", "\xFF", "\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\t", "\xC2\xA0", "9999",
};

std::string mutate(std::mt19937_64& rng, std::string s) {
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  int rounds = 1 + static_cast<int>(rng() % 8);
  for (int r = 0; r < rounds; ++r) {
    switch (rng() % 6) {
      case 0:
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
        break;
      case 1: s.insert(pick(s.size() + 1), kTokens[pick(kTokens.size())]); break;
      case 2: {
        const auto& other = kSeeds[pick(kSeeds.size())];
        std::size_t a = pick(other.size() + 1);
        s.insert(pick(s.size() + 1), other.substr(a, pick(other.size() - a + 1)));
        break;
      }
      case 3:
        if (!s.empty()) {
          std::size_t a = pick(s.size());
          s.erase(a, pick(s.size() - a + 1));
        }
        break;
      case 4:
        if (!s.empty() && s.size() < 4096) {
          std::size_t a = pick(s.size());
          std::string piece = s.substr(a, pick(s.size() - a + 1));
          for (int k = pick(4); k >= 0; --k) s.insert(a, piece);
        }
        break;
      default: s.push_back(static_cast<char>(rng())); break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = argc > 1 ? std::atol(argv[1]) : 200000;
  std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  std::mt19937_64 rng(seed);
  std::vector<std::string> pool = kSeeds;
  for (long i = 0; i < iterations; ++i) {
    std::string input;
    if (i % 5 == 0) {
      input.resize(rng() % 256);
      for (auto& c : input) c = static_cast<char>(rng());
    } else {
      input = mutate(rng, pool[rng() % pool.size()]);
      // Keep some mutants as new starting points so damage accumulates.
      if (i % 97 == 0 && input.size() < 8192) {
        if (pool.size() < 512) pool.push_back(input);
        else pool[rng() % pool.size()] = input;
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
  std::printf("importer fuzz: %ld inputs, seed %llu, no fault\n", iterations, static_cast<unsigned long long>(seed));
  return 0;
}
