#include "qarn_core/settings/settings.hpp"

#include <cstdlib>
#include <limits>

#include "qarn_core/library/atomic_file.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/settings/gpu_guard.hpp"
#include "qarn_core/text/text.hpp"
#include "settings/agent_profile_json.hpp"
#include "qarn_core/settings/settings_json.hpp"

namespace qarn_core::settings {
namespace {

using json_value::Json;

// The file's keys, in the order they are written.
constexpr std::string_view kDeviceName = "device_name";
constexpr std::string_view kDeviceClass = "device_class";
constexpr std::string_view kEngine = "engine";
constexpr std::string_view kDefaultCollection = "default_collection";
constexpr std::string_view kTheme = "theme";
constexpr std::string_view kThemeVariant = "theme_variant";
constexpr std::string_view kLexicon = "lexicon";
constexpr std::string_view kMicDevice = "mic_device";
constexpr std::string_view kOutputDevice = "output_device";
constexpr std::string_view kGpuEnginePython = "gpu_engine_python";
constexpr std::string_view kGpuEngineDir = "gpu_engine_dir";
constexpr std::string_view kAutoUpdate = "auto_update";
constexpr std::string_view kUpdateFeedDir = "update_feed_dir";
constexpr std::string_view kWorkPcMode = "work_pc_mode";
constexpr std::string_view kAgents = "agents";
constexpr std::string_view kSettingsVersion = "settings_version";
constexpr std::string_view kSpeakersTidiedV1 = "speakers_tidied_v1";

constexpr qarn_support::EnumTable<DeviceClass, 3> kDeviceClassTexts{
    "DeviceClass", {{DeviceClass::Brumvel, "brumvel"}, {DeviceClass::Laptop, "laptop"}, {DeviceClass::Other, "other"}}};
constexpr qarn_support::EnumTable<EngineChoice, 3> kEngineChoiceTexts{
    "EngineChoice", {{EngineChoice::Auto, "auto"}, {EngineChoice::Gpu, "gpu"}, {EngineChoice::Onnx, "onnx"}}};
constexpr qarn_support::EnumTable<Theme, 3> kThemeTexts{
    "Theme", {{Theme::System, "system"}, {Theme::Light, "light"}, {Theme::Dark, "dark"}}};

constexpr std::string_view kLaptopCollection = "Work";
constexpr std::string_view kOtherCollection = "Personal";

// The interpreter of the GPU engine's virtual environment on the desktop
// machine's Linux side; the user can point the setting elsewhere.
constexpr std::string_view kBuiltinGpuPython = "/home/brumvel/qarn-gpu-engine/.venv/bin/python";
constexpr std::string_view kLocalAppDataEnv = "LOCALAPPDATA";
constexpr std::string_view kWslEnvEnv = "WSLENV";
constexpr std::string_view kGpuEngineFolder = "engine-gpu";

std::string default_collection_for(DeviceClass device_class) {
  return std::string(device_class == DeviceClass::Laptop ? kLaptopCollection : kOtherCollection);
}

// An environment variable that is set and valid UTF-8.
std::optional<std::string_view> utf8_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string_view(value);
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Result<std::uint32_t> read_version(const Json& value, std::string_view where) {
  // Integers only: 1.0 or "1" are refused like any other wrong type.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  if (value.is_number_integer())
    return fail(Error::json(fmt::format("{}: {} is not an integer from 0 to 4294967295", where, value.dump())));
  return fail(json_value::wrong_type(where, "an integer from 0 to 4294967295", value));
}

// Fills what files written before these keys existed lack, judged by the
// record's own class rather than the caller's.
void complete_absent_keys(const Json& document, Settings& s) {
  const auto absent = [&](std::string_view key) { return !document.contains(key); };
  if (absent(kDefaultCollection)) s.default_collection = default_collection_for(s.device_class);
  if (absent(kAgents)) s.agents = agent_profile::legacy_default_profiles(s.device_class);
  if (absent(kLexicon)) s.lexicon = legacy_default_lexicon();
  if (s.device_class == DeviceClass::Brumvel) {
    if (absent(kGpuEnginePython)) s.gpu_engine_python = std::string(kBuiltinGpuPython);
    if (absent(kGpuEngineDir)) s.gpu_engine_dir = default_gpu_engine_dir();
  }
}

// The file is one JSON object with only white space around it; the JSON
// reader would pass over a leading byte-order mark, so it is refused here.
Result<Json> parse_settings_document(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return fail(Error::json("a byte-order mark before the object"));
  return json_value::parse_document(text, /*refuse_duplicate_keys=*/false);
}

}  // namespace

std::string_view to_text(DeviceClass value) { return kDeviceClassTexts.text(value); }
std::string_view to_text(EngineChoice value) { return kEngineChoiceTexts.text(value); }
std::string_view to_text(Theme value) { return kThemeTexts.text(value); }
std::optional<DeviceClass> device_class_from_text(std::string_view text) {
  return kDeviceClassTexts.find(text);
}
std::optional<EngineChoice> engine_choice_from_text(std::string_view text) {
  return kEngineChoiceTexts.find(text);
}
std::optional<Theme> theme_from_text(std::string_view text) { return kThemeTexts.find(text); }

Result<json_value::Json> to_value(const Settings& s) {
  Json out = Json::object();
  out[kDeviceName] = s.device_name;
  out[kDeviceClass] = to_text(s.device_class);
  out[kEngine] = to_text(s.engine);
  out[kDefaultCollection] = s.default_collection;
  out[kTheme] = to_text(s.theme);
  out[kThemeVariant] = optional_text(s.theme_variant);
  out[kLexicon] = Json(s.lexicon);
  out[kMicDevice] = optional_text(s.mic_device);
  out[kOutputDevice] = optional_text(s.output_device);
  out[kGpuEnginePython] = optional_text(s.gpu_engine_python);
  out[kGpuEngineDir] = optional_text(s.gpu_engine_dir);
  out[kAutoUpdate] = s.auto_update;
  out[kUpdateFeedDir] = optional_text(s.update_feed_dir);
  out[kWorkPcMode] = s.work_pc_mode;
  out[kAgents] = QARN_TRY(agent_profile::profiles_to_value(s.agents));
  out[kSettingsVersion] = s.settings_version;
  out[kSpeakersTidiedV1] = s.speakers_tidied_v1;
  return out;
}

Result<Settings> from_value(const json_value::Json& value) {
  if (!value.is_object()) return fail(json_value::wrong_type("settings", "an object", value));
  // Absent keys read as the default record, except that a file without these
  // two keys predates them: its Restricted mode is unknown, so it is on, and
  // its format version is 0.
  Settings s;
  s.work_pc_mode = true;
  s.settings_version = 0;
  using namespace json_value;
  for (const auto& [key, v] : value.items()) {
    if (key == kDeviceName) s.device_name = QARN_TRY(read_string(v, key));
    else if (key == kDeviceClass) s.device_class = QARN_TRY(read_enum(v, key, kDeviceClassTexts));
    else if (key == kEngine) s.engine = QARN_TRY(read_enum(v, key, kEngineChoiceTexts));
    else if (key == kDefaultCollection) s.default_collection = QARN_TRY(read_string(v, key));
    else if (key == kTheme) s.theme = QARN_TRY(read_enum(v, key, kThemeTexts));
    else if (key == kThemeVariant) s.theme_variant = QARN_TRY(read_optional_string(v, key));
    else if (key == kLexicon) s.lexicon = QARN_TRY(read_string_array(v, key));
    else if (key == kMicDevice) s.mic_device = QARN_TRY(read_optional_string(v, key));
    else if (key == kOutputDevice) s.output_device = QARN_TRY(read_optional_string(v, key));
    else if (key == kGpuEnginePython) s.gpu_engine_python = QARN_TRY(read_optional_string(v, key));
    else if (key == kGpuEngineDir) s.gpu_engine_dir = QARN_TRY(read_optional_string(v, key));
    else if (key == kAutoUpdate) s.auto_update = QARN_TRY(read_bool(v, key));
    else if (key == kUpdateFeedDir) s.update_feed_dir = QARN_TRY(read_optional_string(v, key));
    else if (key == kWorkPcMode) s.work_pc_mode = QARN_TRY(read_bool(v, key));
    else if (key == kAgents) s.agents = QARN_TRY(agent_profile::profiles_from_value(v, key));
    else if (key == kSettingsVersion) s.settings_version = QARN_TRY(read_version(v, key));
    else if (key == kSpeakersTidiedV1) s.speakers_tidied_v1 = QARN_TRY(read_bool(v, key));
    // Keys of newer builds are skipped whatever they hold.
  }
  return s;
}

Settings Settings::first_run(std::string device_name, DeviceClass device_class) {
  Settings s;
  s.device_name = std::move(device_name);
  s.device_class = device_class;
  s.default_collection = default_collection_for(device_class);
  s.agents = agent_profile::default_profiles(device_class);
  if (device_class == DeviceClass::Brumvel) {
    s.gpu_engine_python = std::string(kBuiltinGpuPython);
    s.gpu_engine_dir = default_gpu_engine_dir();
  }
  return s;
}

Settings Settings::after_unreadable_file(std::string device_name, DeviceClass device_class) {
  Settings s = first_run(std::move(device_name), device_class);
  s.work_pc_mode = true;
  return s;
}

Result<Settings> Settings::from_json(std::string_view document) {
  return from_value(QARN_TRY(parse_settings_document(document)));
}

Result<std::string> Settings::to_json() const { return json_value::dump(QARN_TRY(to_value(*this)), 2); }

Result<Settings> Settings::load_or_first_run(const std::filesystem::path& path, std::string_view device_name,
                                             DeviceClass device_class) {
  auto text = read_file(path);
  if (!text) {
    if (text.error().io_code() == std::errc::no_such_file_or_directory)
      return first_run(std::string(device_name), device_class);
    return fail(text.error());
  }
  auto document = QARN_TRY(parse_settings_document(*text));
  auto settings = QARN_TRY(from_value(document));
  complete_absent_keys(document, settings);
  return settings;
}

Result<StartupSettings> Settings::load_for_start(const std::filesystem::path& path, std::string_view device_name,
                                                 DeviceClass device_class, bool existing_install) {
  std::error_code ec;
  const bool existed = std::filesystem::exists(std::filesystem::status(path, ec)) && !ec;
  StartupSettings out{QARN_TRY(load_or_first_run(path, device_name, device_class)), false};
  if (!existed) {
    // A library without its settings file may have been in Restricted mode;
    // start in it rather than guess.
    if (existing_install) out.settings.work_pc_mode = true;
    out.needs_save = true;
  } else if (out.settings.settings_version == 0) {
    // Write every key once, the completed ones included.
    out.settings.settings_version = kCurrentVersion;
    out.needs_save = true;
  }
  return out;
}

Result<void> Settings::save(const std::filesystem::path& path) const {
  auto text = QARN_TRY(to_json());
  const auto folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(Error::io(ec, folder.string()));
  }
  QARN_CHECK(write_file_atomic(path, text, 0666));
  if (!folder.empty()) QARN_CHECK(sync_folder(folder));
  return {};
}

Result<std::optional<qarn_engine_proto::EngineCommand>> Settings::gpu_engine_command() const {
  if (device_class != DeviceClass::Brumvel || !gpu_engine_python || !gpu_engine_dir)
    return std::optional<qarn_engine_proto::EngineCommand>();
  auto command = QARN_TRY(gpu_guard::engine_command(*gpu_engine_python, *gpu_engine_dir, utf8_env(kWslEnvEnv)));
  return std::optional(std::move(command));
}

std::filesystem::path path_beside(const std::filesystem::path& file) {
  return file.parent_path() / kSettingsFile;
}

std::optional<std::string> default_gpu_engine_dir() {
  auto local_app_data = utf8_env(kLocalAppDataEnv);
  if (!local_app_data || local_app_data->empty()) return std::nullopt;
  std::string_view folder = *local_app_data;
  while (folder.ends_with('\\') || folder.ends_with('/')) folder.remove_suffix(1);
  return fmt::format("{}\\{}\\{}", folder, paths::kAppFolder, kGpuEngineFolder);
}

std::vector<std::string> legacy_default_lexicon() {
  return {"Lenel",   "OnGuard",  "LenelS2",         "DataConduit", "Avigilon",    "Avigilon Alta",
          "Genetec", "Security Center", "Milestone", "XProtect",    "Hanwha",      "Bosch",
          "Everbridge", "Workday", "HID",            "iCLASS",      "SEOS",        "OSDP",
          "Wiegand", "Mercury",  "VMware",          "vSphere",     "ESXi",        "Veeam"};
}

}  // namespace qarn_core::settings
