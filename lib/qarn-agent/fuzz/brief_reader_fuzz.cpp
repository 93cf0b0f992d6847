// Fuzz driver for the lenient brief reader and the reading of a whole
// reply. A model's answer is outside input of any shape (wrapped, nested,
// cut off, with absurd numbers such as "at": 1e300), so the reader must
// stay total, bounded and free of undefined behaviour on any bytes.
//
// The entry point has libFuzzer's signature: the first byte picks the time
// bound, the rest is the reply. main() drives it with replies built from a
// small grammar of briefs (wrappers, fences, odd keys, times in every form,
// numbers at the edges of double and 64-bit range), then damaged byte by
// byte, and with pure random bytes, under the project's own compiler with
// AddressSanitizer and UBSan:
//   cmake -S . -B build-asan -G Ninja -DQARN_SANITIZE=ON -DQARN_FUZZ=ON
//   ninja -C build-asan qarn_brief_reader_fuzz
//   build-asan/lib/qarn-agent/qarn_brief_reader_fuzz [iterations] [seed]
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "qarn_agent/brain/brief_reader.hpp"
#include "qarn_agent/brain/summarize/exchange.hpp"
#include "qarn_agent/brain/summarize/merge.hpp"

using nlohmann::json;
using namespace qarn_agent::brain;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::array<std::optional<std::uint64_t>, 4> kBounds = {
      std::nullopt, std::uint64_t{3'600'000}, std::uint64_t{0}, std::uint64_t{UINT64_MAX}};
  const auto bound = kBounds[data[0] % kBounds.size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto brief = schema::parse_brief_text(text, bound);
  qarn_agent::loop_api::ChatResponse reply;
  reply.text = std::string(text);
  const auto parsed = json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) {
    (void)schema::parse_brief_value(parsed, bound);
    reply.tool_calls.push_back({"call", "submit_summary", parsed});
  }
  (void)summarize::read(reply, bound);
  (void)summarize::echo(reply, 1000);
  if (brief) (void)summarize::merge_mechanical({*brief, *brief});
  return 0;
}

namespace {

constexpr std::array<std::string_view, 24> kKeys = {
    "title", "Headline", "tldr", "summary", "key_points", "Key Points", "decisions", "action_items", "tasks",
    "open_questions", "chapters", "sections", "people", "topics", "items", "text", "at", "atMs", "start", "owner",
    "due", "fact", "kind", "speaker"};
constexpr std::array<std::string_view, 5> kWrappers = {"brief", "input", "arguments", "parameters", "function"};
constexpr std::array<std::string_view, 16> kTexts = {
    "12:05",  "1:02:03", "[12:5]", "99:59.999999", "999999:59", "1:75:00", "(None).", "N/A", "Ship it \u2014 go",
    "1e300",  "-0",      "nan",    "#tag; b, c",   "\xC3\x28",  "\xF0\x9F\x98\x80", "Launch in March."};
const std::array<double, 10> kNumbers = {0.0, -0.0, 0.5, 1e300, -1e300, 1.8446744073709552e19, 4e15, 3599.9995,
                                         1e-320, 2.5};

// Written even with bytes that are not UTF-8 in it, as U+FFFD.
std::string written(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

struct Grammar {
  std::mt19937_64 rng;
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng() % n); }

  json value(int depth) {
    switch (depth > 4 ? pick(3) : pick(7)) {
      case 0: return std::string(kTexts[pick(kTexts.size())]);
      case 1: return kNumbers[pick(kNumbers.size())];
      case 2: return rng() % 2 ? json(static_cast<std::uint64_t>(rng())) : json(nullptr);
      case 3: {
        json list = json::array();
        for (std::size_t i = pick(5); i > 0; --i) list.push_back(value(depth + 1));
        return list;
      }
      case 4: return json(written(value(depth + 1)));  // JSON inside a string
      case 5: return json{{std::string(kWrappers[pick(kWrappers.size())]), value(depth + 1)}};
      default: {
        json object = json::object();
        for (std::size_t i = 1 + pick(6); i > 0; --i) object[std::string(kKeys[pick(kKeys.size())])] = value(depth + 1);
        return object;
      }
    }
  }

  // A reply as models write one: bare, fenced or inside prose.
  std::string reply() {
    const std::string body = written(value(0));
    switch (pick(4)) {
      case 0: return body;
      case 1: return "Here:\n```json\n" + body + "\n```\nDone.";
      case 2: return "```" + body + "```";
      default: return "Sure { not json } then " + body + " and {\"a\": \"}\"}";
    }
  }

  std::string damaged(std::string s) {
    for (std::size_t i = pick(4); i > 0 && !s.empty(); --i) {
      switch (pick(3)) {
        case 0: s[pick(s.size())] = static_cast<char>(rng()); break;
        case 1: s.erase(pick(s.size())); break;
        default: s.insert(pick(s.size() + 1), std::string(1 + pick(3), "{}[]\":,\\"[pick(8)])); break;
      }
    }
    return s;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 200000;
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  Grammar grammar{std::mt19937_64(seed)};
  for (long i = 0; i < iterations; ++i) {
    std::string input(1, static_cast<char>(grammar.rng()));
    if (i % 7 == 0) {
      for (std::size_t n = grammar.pick(256); n > 0; --n) input.push_back(static_cast<char>(grammar.rng()));
    } else {
      const std::string reply = grammar.reply();
      input += i % 3 == 0 ? grammar.damaged(reply) : reply;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
  std::printf("brief reader fuzz: %ld inputs, seed %llu, no fault\n", iterations, static_cast<unsigned long long>(seed));
  return 0;
}
