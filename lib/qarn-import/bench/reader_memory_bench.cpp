// Time and peak memory of the import readers on the largest text file the
// importer accepts, written the way a hostile or broken tool would: nothing
// but very short lines (headings, table rows, «A: b» lines, an opened front
// matter that never closes), some of them behind the head of a meeting note,
// beside long realistic transcripts. The readers
// should stay within ten times the file's size and ten seconds here.
//
// The peak is the largest amount of heap in use while `parse_file` runs,
// the file's own bytes included; this program counts every allocation
// itself, so each case reports its own peak ("peak_x" is that peak over the
// file's size). The size 4096 is the quick run of the tests.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <string_view>

#include "qarn_import/dispatch.hpp"

namespace {

std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_peak{0};

void* counted(void* p) {
  if (!p) return p;
  const std::size_t now = g_in_use.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

void uncounted(void* p) {
  if (!p) return;
  g_in_use.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

void* allocate(std::size_t size) {
  if (void* p = counted(std::malloc(size ? size : 1))) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(std::malloc(size ? size : 1)); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(std::malloc(size ? size : 1)); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncounted(p); }

namespace {

// The largest text file the importer reads.
constexpr std::int64_t kLargest = static_cast<std::int64_t>(qarn_import::dispatch::kMaxTextBytes);
constexpr std::int64_t kQuick = 4096;

// `head` and then `line` repeated up to `size` bytes.
std::string repeated(std::string_view head, std::string_view line, std::int64_t size) {
  std::string out(head);
  while (static_cast<std::int64_t>(out.size() + line.size()) <= size) out.append(line);
  return out;
}

// Turns of a few to forty words from three speakers, timed, as a recorder
// writes them («[00:01:02] Ana: ...») or as a Markdown export does.
std::string transcript(bool markdown, std::int64_t size) {
  static constexpr std::string_view kWords[] = {"the", "budget", "roadmap", "hiring", "design", "review",
                                                "we",  "should", "launch",  "next",   "quarter", "and",
                                                "I",   "think",  "that",    "customers"};
  static constexpr std::string_view kSpeakers[] = {"Ana", "Ben", "Speaker 3"};
  std::mt19937 random(7);
  std::string out;
  std::string turn;
  for (std::int64_t second = 0, i = 0;; ++i) {
    second += 2 + random() % 19;
    const auto h = second / 3600, m = second / 60 % 60, s = second % 60;
    const std::string_view speaker = kSpeakers[i % 3];
    turn.clear();
    auto two = [&](std::int64_t v) {
      turn.push_back(static_cast<char>('0' + v / 10));
      turn.push_back(static_cast<char>('0' + v % 10));
    };
    if (markdown) {
      turn.append("**").append(speaker).append("** (");
      two(m);
      turn.push_back(':');
      two(s);
      turn.append("): ");
    } else {
      turn.push_back('[');
      two(h);
      turn.push_back(':');
      two(m);
      turn.push_back(':');
      two(s);
      turn.append("] ").append(speaker).append(": ");
    }
    for (auto n = 5 + random() % 36; n > 0; --n) turn.append(kWords[random() % 16]).push_back(n > 1 ? ' ' : '\n');
    if (markdown) turn.push_back('\n');
    if (static_cast<std::int64_t>(out.size() + turn.size()) > size) return out;
    out.append(turn);
  }
}

struct Kind {
  const char* file_name;
  std::string (*make)(std::int64_t size);
};

// What makes a Markdown file a meeting note: a dated front matter, a title
// and an action item.
constexpr std::string_view kNoteHead =
    "---\ntitle: Weekly sync\ndate: 2026-03-02 10:00\n---\n# Weekly sync\n## Action items\n- [ ] Send the deck\n";

const Kind kKinds[] = {
    {"headings.md", [](std::int64_t n) { return repeated("", "# h\n", n); }},
    {"note-headings.md", [](std::int64_t n) { return repeated(kNoteHead, "# h\n", n); }},
    {"table.md", [](std::int64_t n) { return repeated("", "|a|b|\n", n); }},
    {"labels.md", [](std::int64_t n) { return repeated("", "A: b\n", n); }},
    {"labels.txt", [](std::int64_t n) { return repeated("", "A: b\n", n); }},
    {"open-front-matter.md", [](std::int64_t n) { return repeated("---\n", "a: b\n", n); }},
    {"transcript.txt", [](std::int64_t n) { return transcript(false, n); }},
    {"transcript.md", [](std::int64_t n) { return transcript(true, n); }},
};

void ReadFile(benchmark::State& state, const Kind& kind) {
  const std::size_t before = g_in_use.load();
  const std::string bytes = kind.make(state.range(0));
  std::size_t peak = 0;
  for (auto _ : state) {
    g_peak.store(g_in_use.load());
    auto parsed = qarn_import::dispatch::parse_file(kind.file_name, bytes);
    benchmark::DoNotOptimize(parsed);
    peak = std::max(peak, g_peak.load() - before);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_x"] = static_cast<double>(peak) / static_cast<double>(bytes.size());
}

const bool kRegistered = [] {
  for (const auto& kind : kKinds) {
    const std::string name = std::string("ReadFile/") + kind.file_name;
    benchmark::RegisterBenchmark(name.c_str(), ReadFile, kind)->Arg(kQuick)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(name.c_str(), ReadFile, kind)
        ->Arg(kLargest)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  return true;
}();

}  // namespace
