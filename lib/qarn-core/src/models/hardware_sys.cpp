#include "models/hardware_sys.hpp"

#include <sched.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <memory>

#include "qarn_core/library/atomic_file.hpp"
#include "qarn_core/text/text.hpp"

namespace qarn_core::models::hardware::sys {
namespace {

namespace fs = std::filesystem;

// The SIMD features that matter to the speech toolkit's kernels, as
// /proc/cpuinfo names them and as the page shows them (Arm's Advanced SIMD is
// the NEON of the other platforms).
struct Feature {
  std::string_view flag;
  std::string_view shown;
};
constexpr Feature kFeatures[] = {
    {"sse2", "sse2"},       {"ssse3", "ssse3"},       {"sse4_1", "sse4_1"},         {"sse4_2", "sse4_2"},
    {"avx", "avx"},         {"avx2", "avx2"},         {"fma", "fma"},               {"f16c", "f16c"},
    {"avx512f", "avx512f"}, {"avx512bw", "avx512bw"}, {"avx512vl", "avx512vl"},     {"avx512_vnni", "avx512_vnni"},
    {"avx_vnni", "avx_vnni"}, {"asimd", "neon"},      {"sve", "sve"},               {"sve2", "sve2"},
};

struct Vendor {
  std::uint32_t pci_id;
  GpuVendor vendor;
  std::string_view label;
};
constexpr Vendor kVendors[] = {
    {0x10de, GpuVendor::Nvidia, "NVIDIA graphics"},
    {0x1002, GpuVendor::Amd, "AMD graphics"},
    {0x8086, GpuVendor::Intel, "Intel graphics"},
};

// A file of the kernel as text; none when it cannot be read.
std::optional<std::string> kernel_file(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  return qarn_support::lossy_utf8(*text);
}

// The value of the first "key : value" line whose key is one of `keys`.
std::optional<std::string> first_value(std::string_view text, std::initializer_list<std::string_view> keys) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, colon));
    for (auto wanted : keys)
      if (key == wanted) return std::string(trim(line.substr(colon + 1)));
  }
  return std::nullopt;
}

template <class T>
std::optional<T> parse_number(std::string_view text, int base = 10) {
  T value{};
  const auto* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}

// "0x10de\n" as a PCI id.
std::optional<std::uint32_t> pci_id(const fs::path& file) {
  auto text = kernel_file(file);
  if (!text) return std::nullopt;
  std::string_view id = trim(*text);
  if (id.starts_with("0x")) id.remove_prefix(2);
  return parse_number<std::uint32_t>(id, 16);
}

bool is_card_entry(std::string_view name) {
  // "card0" is a card; "card0-DP-1" is one of its connectors.
  if (!name.starts_with("card") || name.size() == 4) return false;
  return name.substr(4).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> cpu_name(const fs::path& root) {
  const auto cpuinfo = kernel_file(root / "proc" / "cpuinfo");
  if (!cpuinfo) return std::nullopt;
  const auto value = first_value(*cpuinfo, {"model name"});
  if (!value) return std::nullopt;
  std::string name;
  for (auto word : split_space(*value)) {
    if (!name.empty()) name += ' ';
    name += word;
  }
  if (name.empty()) return std::nullopt;
  return name;
}

std::uint32_t cores() {
  // A fixed cpu_set_t covers 1024 processors; larger machines need a bigger
  // set, which the kernel asks for with EINVAL.
  for (int count = 1024; count <= (1 << 16); count *= 2) {
    auto release = [](cpu_set_t* set) { CPU_FREE(set); };
    std::unique_ptr<cpu_set_t, decltype(release)> set(CPU_ALLOC(count), release);
    if (!set) return 1;
    const std::size_t size = CPU_ALLOC_SIZE(count);
    CPU_ZERO_S(size, set.get());
    if (::sched_getaffinity(0, size, set.get()) == 0) {
      const int available = CPU_COUNT_S(size, set.get());
      return available > 0 ? static_cast<std::uint32_t>(available) : 1;
    }
    if (errno != EINVAL) return 1;
  }
  return 1;
}

std::vector<std::string> features(const fs::path& root) {
  std::vector<std::string> out;
  const auto cpuinfo = kernel_file(root / "proc" / "cpuinfo");
  if (!cpuinfo) return out;
  const auto flags = first_value(*cpuinfo, {"flags", "Features"});
  if (!flags) return out;
  const auto listed = split_space(*flags);
  for (const auto& feature : kFeatures)
    if (std::ranges::find(listed, feature.flag) != listed.end()) out.emplace_back(feature.shown);
  return out;
}

std::optional<std::uint64_t> memory(const fs::path& root) {
  const auto meminfo = kernel_file(root / "proc" / "meminfo");
  if (!meminfo) return std::nullopt;
  const auto value = first_value(*meminfo, {"MemTotal"});
  if (!value) return std::nullopt;
  // "32803412 kB": the kernel always counts in KiB.
  std::string_view number = *value;
  if (!number.ends_with("kB")) return std::nullopt;
  number.remove_suffix(2);
  const auto kib = parse_number<std::uint64_t>(trim(number));
  if (!kib || *kib > UINT64_MAX / 1024) return std::nullopt;
  return *kib * 1024;
}

std::vector<Gpu> gpus(const fs::path& root) {
  std::vector<Gpu> out;
  std::error_code error;
  for (fs::directory_iterator it(root / "sys" / "class" / "drm", error), end; !error && it != end;
       it.increment(error)) {
    if (!is_card_entry(it->path().filename().native())) continue;
    const fs::path device = it->path() / "device";
    // A card without a PCI vendor (a firmware frame buffer, a virtual
    // display) is no graphics card a model could use.
    const auto vendor_id = pci_id(device / "vendor");
    if (!vendor_id) continue;
    Vendor vendor{*vendor_id, GpuVendor::Other, "Graphics"};
    for (const auto& known : kVendors)
      if (known.pci_id == *vendor_id) vendor = known;
    Gpu gpu;
    gpu.vendor = vendor.vendor;
    const auto device_id = pci_id(device / "device");
    gpu.name = device_id ? fmt::format("{} {:04x}:{:04x}", vendor.label, *vendor_id, *device_id)
                         : fmt::format("{} {:04x}", vendor.label, *vendor_id);
    // Only the amdgpu driver tells its memory; other cards' stays unknown.
    if (auto total = kernel_file(device / "mem_info_vram_total")) gpu.vram = parse_number<std::uint64_t>(trim(*total));
    // Intel's cards are, as a rule, the graphics built into its processors.
    gpu.integrated = gpu.vendor == GpuVendor::Intel;
    out.push_back(std::move(gpu));
  }
  return out;
}

}  // namespace qarn_core::models::hardware::sys
