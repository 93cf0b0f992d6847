// A folder import holding one file as large as the importer reads, made of
// nothing but very short lines (a hostile or broken tool's output), or a
// long realistic transcript: the scan reads, hashes and parses it. Run it
// alone under `/usr/bin/time -v` for the peak memory of the whole import
// (qarn_import_bench reports the readers' own peak heap per kind). The size
// 1 (KiB) is the quick run of the tests.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "qarn_core/importer/scan.hpp"
#include "temp_dir.hpp"

namespace {

using namespace qarn_core::importer;

struct Kind {
  const char* file_name;
  const char* head;
  const char* line;
};
constexpr Kind kKinds[] = {
    {"headings.md", "", "# h\n"},
    {"labels.txt", "", "A: b\n"},
    {"open-front-matter.md", "---\n", "a: b\n"},
    {"transcript.txt", "", "[00:01:02] Ana: we should review the budget before the launch next quarter\n"},
};

void ScanFolder(benchmark::State& state) {
  const Kind& kind = kKinds[state.range(0)];
  const auto size = static_cast<std::size_t>(state.range(1)) * 1024;
  const qarn_test::TempDir folder("qarn-bench-scan");
  {
    std::string text = kind.head;
    const std::string_view line = kind.line;
    while (text.size() + line.size() <= size) text.append(line);
    std::ofstream(folder / kind.file_name, std::ios::binary) << text;
  }
  for (auto _ : state) {
    auto result = scan::scan({folder.path()});
    if (result.items.size() != 1) return state.SkipWithError("the folder's file was not scanned");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
// Arguments: the kind (an index in kKinds) and the file's size in KiB.
BENCHMARK(ScanFolder)->ArgsProduct({{0, 1, 2, 3}, {1, 51'200}})->Unit(benchmark::kSecond);

}  // namespace
