// The device settings of one installation, kept in "settings.json" beside the
// library database. The desktop program loads them at start-up and alone
// saves them, always by replacing the whole file; the MCP server process only
// reads them. Files written by older and newer builds load: absent keys take
// their defaults and unknown keys are dropped at the next save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/library/error.hpp"
#include "qarn_core/settings/agent_profile.hpp"
#include "qarn_engine_proto/types.hpp"

namespace qarn_core::settings {

// The kind of machine: "brumvel" (a desktop that may run the GPU speech
// engine), "laptop" or "other".
enum class DeviceClass { Brumvel, Laptop, Other };
// Which speech engine transcribes: "auto", "gpu" or "onnx".
enum class EngineChoice { Auto, Gpu, Onnx };
// The front end's colour theme: "system", "light" or "dark".
enum class Theme { System, Light, Dark };

// The stored texts, exact and case-sensitive both ways.
std::string_view to_text(DeviceClass value);
std::string_view to_text(EngineChoice value);
std::string_view to_text(Theme value);
std::optional<DeviceClass> device_class_from_text(std::string_view text);
std::optional<EngineChoice> engine_choice_from_text(std::string_view text);
std::optional<Theme> theme_from_text(std::string_view text);

inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::uint32_t kCurrentVersion = 1;

struct StartupSettings;

// A default-constructed record is the first-run record for an empty device
// name and the class "other". The declaration order is the file's key order.
struct Settings {
  std::string device_name;
  DeviceClass device_class = DeviceClass::Other;
  EngineChoice engine = EngineChoice::Auto;
  // The collection new recordings are filed in, by exact name.
  std::string default_collection = "Personal";
  Theme theme = Theme::System;
  std::optional<std::string> theme_variant;
  // Names and terms that transcripts are corrected toward.
  std::vector<std::string> lexicon;
  // Devices by name; none means the system default.
  std::optional<std::string> mic_device;
  std::optional<std::string> output_device;
  // The GPU speech engine's Python interpreter (a Linux path inside WSL) and
  // its code folder (a Windows path). Empty texts count as set.
  std::optional<std::string> gpu_engine_python;
  std::optional<std::string> gpu_engine_dir;
  bool auto_update = true;
  // None: the update site.
  std::optional<std::string> update_feed_dir;
  // Restricted mode: no agent programs or installers, no start at login,
  // dictated text is copied instead of pasted.
  bool work_pc_mode = false;
  std::vector<agent_profile::AgentProfile> agents;
  // 0 marks a file written before the key existed.
  std::uint32_t settings_version = kCurrentVersion;
  bool speakers_tidied_v1 = false;

  // A brand-new record for this device.
  static Settings first_run(std::string device_name, DeviceClass device_class);
  // The record that replaces a settings file that does not read: first-run
  // values with Restricted mode on.
  static Settings after_unreadable_file(std::string device_name, DeviceClass device_class);

  // Reads one JSON object; absent keys take their defaults, unknown keys are
  // skipped, a key given twice counts with its last value. Any value of the
  // wrong type fails the whole read with Error::Json.
  static Result<Settings> from_json(std::string_view document);
  // The file's text: two-space indented, keys in declaration order, non-ASCII
  // text as raw UTF-8, no final line break.
  Result<std::string> to_json() const;

  // Reads the file and completes keys that older files lack. A missing file
  // gives `first_run` for the name and class; nothing is written either way.
  static Result<Settings> load_or_first_run(const std::filesystem::path& path, std::string_view device_name,
                                            DeviceClass device_class);
  // The start-up load. `existing_install`: the library database already
  // existed, so a missing settings file was lost rather than never made.
  static Result<StartupSettings> load_for_start(const std::filesystem::path& path, std::string_view device_name,
                                                DeviceClass device_class, bool existing_install);
  // Replaces the file atomically (creating its folder), so a reader in
  // another process sees the old or the new complete file. Callers serialize
  // their saves.
  Result<void> save(const std::filesystem::path& path) const;

  // How to start this device's GPU speech engine; none when it has none.
  // Reads the environment variable "WSLENV".
  Result<std::optional<qarn_engine_proto::EngineCommand>> gpu_engine_command() const;

  friend bool operator==(const Settings&, const Settings&) = default;
};

struct StartupSettings {
  Settings settings;
  // The caller should save the record now: the file was missing or its format
  // version was raised.
  bool needs_save = false;
};

// `file` with its last component replaced by "settings.json".
std::filesystem::path path_beside(const std::filesystem::path& file);

// "<LOCALAPPDATA>\com.tallowby.corvane\engine-gpu"; none when LOCALAPPDATA is
// unset, empty or not UTF-8.
std::optional<std::string> default_gpu_engine_dir();

// The vocabulary given to files that predate the `lexicon` key.
std::vector<std::string> legacy_default_lexicon();

}  // namespace qarn_core::settings
