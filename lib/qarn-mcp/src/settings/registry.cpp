#include "qarn_mcp/settings/registry.hpp"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "qarn_core/text/text.hpp"

namespace qarn_mcp::settings_registry {
namespace {

using Form = Allowed::Form;

constexpr std::array<std::string_view, 8> kThemeIds = {"system",   "light", "dark",   "paper",
                                                       "midnight", "slate", "bright", "contrast"};
constexpr std::array<std::string_view, 5> kEfforts = {"low", "medium", "high", "xhigh", "max"};
constexpr std::array<std::string_view, 3> kRecordingModes = {"off", "on_demand", "auto"};
constexpr std::array<std::string_view, 1> kOnlyTrue = {"true"};

constexpr Allowed texts(std::span<const std::string_view> accepted) { return {Form::Texts, accepted, {}}; }
constexpr Allowed rule(std::string_view words) { return {Form::Rule, {}, words}; }
constexpr Allowed on_off() { return {Form::OnOff, {}, {}}; }

// Storage targets, one array per entry so each entry can point at its own.
constexpr std::array<std::string_view, 2> kWritesTheme = {"settings.json:theme", "settings.json:theme_variant"};
constexpr std::array<std::string_view, 1> kWritesLexicon = {"settings.json:lexicon"};
constexpr std::array<std::string_view, 1> kWritesDefaultTemplate = {"brain.json:defaultTemplate"};
constexpr std::array<std::string_view, 1> kWritesTemplates = {"brain.json:customTemplates"};
constexpr std::array<std::string_view, 1> kWritesDefaultCollection = {"settings.json:default_collection"};
constexpr std::array<std::string_view, 1> kWritesTranscription = {"models.json:transcription"};
constexpr std::array<std::string_view, 1> kWritesDictation = {"models.json:dictation"};
constexpr std::array<std::string_view, 1> kWritesSummaries = {"models.json:summaries"};
constexpr std::array<std::string_view, 1> kWritesVoiceprints = {"sync_state:select:voiceprints"};
constexpr std::array<std::string_view, 1> kWritesSyncSettings = {"sync_state:select:settings"};
constexpr std::array<std::string_view, 1> kWritesHistory = {"sync_state:select:history"};
constexpr std::array<std::string_view, 1> kWritesRecordings = {"sync_state:select:recordings"};
constexpr std::array<std::string_view, 1> kWritesWorkdir = {"settings.json:agents.workdir"};
constexpr std::array<std::string_view, 1> kWritesAgentModel = {"settings.json:agents.model"};
constexpr std::array<std::string_view, 1> kWritesEffort = {"settings.json:agents.effort"};
constexpr std::array<std::string_view, 1> kWritesCollectionAgent = {"collections:agent_name"};
constexpr std::array<std::string_view, 1> kWritesRecordingsMode = {"sync_state:recordings_mode"};
constexpr std::array<std::string_view, 1> kWritesSyncMethod = {"sync_state:method"};
constexpr std::array<std::string_view, 1> kWritesBrainFolder = {"brain.json:folder"};
constexpr std::array<std::string_view, 1> kWritesRestricted = {"settings.json:work_pc_mode"};
constexpr std::array<std::string_view, 1> kWritesStartAtLogin = {"detect.json:start_at_login"};
constexpr std::array<std::string_view, 1> kWritesAutoUpdate = {"settings.json:auto_update"};
constexpr std::array<std::string_view, 1> kWritesFeedFolder = {"settings.json:update_feed_dir"};

// The storage targets whose change reaches the person's other computers.
constexpr std::array<std::string_view, 6> kSyncedTargets = {
    "settings.json:theme",        "settings.json:theme_variant", "settings.json:lexicon",
    "brain.json:customTemplates", "brain.json:defaultTemplate",  "collections:agent_name"};

constexpr SettingClass kFree = SettingClass::Free;
constexpr SettingClass kAsk = SettingClass::AskFirst;

// Field order: allowed, key, label, kind, description, writes, class,
// nullable, target.
constexpr std::array<Entry, 24> kEntries = {{
    {texts(kThemeIds), "appearance.theme", "Theme", "one of", "How Orvek looks.", kWritesTheme, kFree, false,
     Target::None},
    {rule("Up to 500 words or short phrases, each up to 64 characters. The list replaces the whole vocabulary."),
     "transcription.vocabulary", "Vocabulary", "list of words",
     "Words transcription should favour, such as names and product terms.", kWritesLexicon, kFree, false,
     Target::None},
    {rule("automatic, the id of a built-in template, or the id of one of the person's custom templates."),
     "summaries.default_template", "Default summary template", "template id",
     "The template every new summary uses. Asks the person first, because it shapes every summary from then on.",
     kWritesDefaultTemplate, kAsk, false, Target::None},
    {rule("An object with name (one line, up to 60 characters) and instructions (up to 4000 characters). Add id to "
          "replace one of the person's custom templates."),
     "summaries.template", "Custom summary template", "template",
     "Adds a custom summary template, or replaces one. Adding a template changes at once; replacing one asks the "
     "person first.",
     kWritesTemplates, kFree, false, Target::None},
    {rule("The name of an existing collection, exactly as written."), "meetings.default_collection",
     "Default collection", "collection name",
     "The collection new meetings go into, which also decides which assistant new meetings go to.",
     kWritesDefaultCollection, kAsk, false, Target::None},
    {rule("recommended, or the id of a model Orvek offers for meeting transcripts."), "models.transcription",
     "Transcription model", "model id", "The model that writes meeting transcripts on this computer.",
     kWritesTranscription, kFree, false, Target::None},
    {rule("recommended, or the id of a model Orvek offers for dictation."), "models.dictation", "Dictation model",
     "model id", "The model dictation uses on this computer.", kWritesDictation, kFree, false, Target::None},
    {rule("recommended, or the id of a model Orvek offers for built-in summaries."), "models.summaries",
     "Summary model", "model id",
     "The local model Orvek's own summaries use on this computer. When Orvek's built-in summarizer runs on a local "
     "model, this also sets that profile's model, and only to a model Orvek offers.",
     kWritesSummaries, kFree, false, Target::None},
    {on_off(), "sync.include.voiceprints", "Sync voiceprints", "on or off",
     "Whether this computer syncs voiceprints with the person's other devices. Turning it off changes at once; "
     "turning it on asks the person first.",
     kWritesVoiceprints, kAsk, false, Target::None},
    {on_off(), "sync.include.settings", "Sync settings", "on or off",
     "Whether this computer syncs its shared settings with the person's other devices. Turning it off changes at "
     "once; turning it on asks the person first.",
     kWritesSyncSettings, kAsk, false, Target::None},
    {on_off(), "sync.include.history", "Sync dictation history", "on or off",
     "Whether this computer syncs dictation and mark history with the person's other devices. Turning it off "
     "changes at once; turning it on asks the person first.",
     kWritesHistory, kAsk, false, Target::None},
    {on_off(), "sync.include.recordings", "Sync recordings", "on or off",
     "Whether this computer offers its recordings to the person's other devices. Turning it off changes at once; "
     "turning it on asks the person first.",
     kWritesRecordings, kAsk, false, Target::None},
    {rule("An absolute folder path on this computer, such as /home/you/Notes."), "assistant.workdir",
     "Assistant folder", "absolute folder path", "The folder the assistant works in.", kWritesWorkdir, kAsk, false,
     Target::Assistant},
    {rule("A model id the assistant's program accepts (letters, digits and . _ : -, starting with a letter or "
          "digit), or null for its default. Zever models are refused."),
     "assistant.model", "Assistant model", "model id or null", "The model the assistant runs on.",
     kWritesAgentModel, kAsk, true, Target::Assistant},
    {texts(kEfforts), "assistant.effort", "Assistant effort", "one of, or null",
     "How hard the assistant thinks. null leaves it to the assistant's program.", kWritesEffort, kAsk, true,
     Target::Assistant},
    {rule("The name of an assistant set up in Orvek, or null for none."), "collection.assistant",
     "Collection assistant", "assistant name or null", "Which assistant gets the meetings filed in this collection.",
     kWritesCollectionAgent, kAsk, true, Target::Collection},
    {texts(kRecordingModes), "sync.recordings_mode", "Recordings download", "one of",
     "When this computer fetches recordings the person's other devices made.", kWritesRecordingsMode, kAsk, false,
     Target::None},
    {rule("An absolute folder path on this computer, such as a Nextcloud or OneDrive folder."), "sync.connect_folder",
     "Sync folder", "absolute folder path", "Starts syncing this computer through a shared folder.",
     kWritesSyncMethod, kAsk, false, Target::None},
    // Listed as the text "true", while the check takes only the JSON true.
    {texts(kOnlyTrue), "sync.disconnect", "Sync connection", "true",
     "Stops syncing on this computer. Nothing is deleted.", kWritesSyncMethod, kAsk, false, Target::None},
    {rule("off for none, default for a folder Orvek makes, or the absolute path of an existing notes vault."),
     "brain.folder", "Brain folder", "off, default or an absolute folder path",
     "Where Orvek writes a page for each meeting.", kWritesBrainFolder, kAsk, false, Target::None},
    {on_off(), "restricted_mode", "Restricted mode", "on or off",
     "When on, Orvek never starts assistant programs or installers itself and never starts at login.",
     kWritesRestricted, kAsk, false, Target::None},
    {on_off(), "start_at_login", "Start at login", "on or off",
     "Whether Orvek starts when the person signs in to this computer.", kWritesStartAtLogin, kAsk, false,
     Target::None},
    {on_off(), "updates.auto_install", "Install updates automatically", "on or off",
     "Whether Orvek installs updates it finds without asking.", kWritesAutoUpdate, kAsk, false, Target::None},
    {rule("An absolute folder path on this computer, or null for the default."), "updates.feed_folder",
     "Update folder", "absolute folder path or null", "The folder Orvek looks in for updates.", kWritesFeedFolder,
     kAsk, true, Target::None},
}};

// Words that mark a key as being about credentials or the account.
constexpr std::array<std::string_view, 8> kSensitiveWords = {"key",     "token",   "secret",  "password",
                                                             "account", "api",     "session", "recovery"};

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// In ascending order.
constexpr std::array<CodePointRange, 26> kHidden = {{
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x2029},   {0x202A, 0x202E},   {0x2060, 0x206F},
    {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
}};

}  // namespace

const std::array<ThemeName, 8> kThemes = {{
    {"system", "System", "system", std::nullopt},
    {"light", "Light", "light", std::nullopt},
    {"dark", "Dark", "dark", std::nullopt},
    {"paper", "Paper", "light", "paper"},
    {"midnight", "Midnight", "dark", "midnight"},
    {"slate", "Slate", "dark", "slate"},
    {"bright", "Bright", "light", "bright"},
    {"contrast", "High contrast", "system", "contrast"},
}};

const std::array<Phrase, 11> kBuiltInTemplates = {{
    {"automatic", "Automatic"},
    {"general", "General"},
    {"one_on_one", "1:1"},
    {"standup", "Standup"},
    {"interview", "Interview"},
    {"customer_call", "Customer call"},
    {"lecture", "Lecture or class"},
    {"brainstorm", "Brainstorm"},
    {"site_walk", "Site walk / field debrief"},
    {"phone_call", "Phone call"},
    {"personal_memo", "Personal memo"},
}};

const std::array<Phrase, 3> kSyncMethods = {{
    {"cloud", "Orvek Cloud"},
    {"folder", "a sync folder"},
    {"self_hosted", "a self-hosted server"},
}};

const std::array<Phrase, 3> kRecordingsDownload = {{
    {"off", "off"},
    {"auto", "automatic"},
    {"on_demand", "when opened"},
}};

std::string_view to_text(SettingClass setting_class) {
  return setting_class == SettingClass::Free ? "free" : "ask_first";
}

nlohmann::json Allowed::to_json() const {
  switch (form) {
    case Form::Texts: {
      auto array = nlohmann::json::array();
      for (std::string_view text : texts) array.push_back(text);
      return array;
    }
    case Form::OnOff:
      return nlohmann::json::array({true, false});
    case Form::Rule:
      break;
  }
  return std::string(rule);
}

std::span<const Entry> entries() { return kEntries; }

const Entry* entry(std::string_view key) {
  auto found = std::ranges::find(kEntries, key, &Entry::key);
  return found == kEntries.end() ? nullptr : &*found;
}

bool syncs(const Entry& entry) {
  return std::ranges::any_of(entry.writes, [](std::string_view target) {
    return std::ranges::find(kSyncedTargets, target) != kSyncedTargets.end();
  });
}

std::string unknown_key_message(std::string_view key) {
  const std::string lower = qarn_core::ascii_lower(key);
  const bool sensitive = std::ranges::any_of(
      kSensitiveWords, [&](std::string_view word) { return lower.find(word) != std::string::npos; });
  if (sensitive)
    return "Orvek never lets an assistant see or change keys, passwords or the account, so there is no such setting.";
  return "There is no setting named that which an assistant can see or change. Call settings_describe for the list.";
}

bool is_hidden(char32_t cp) {
  auto after = std::ranges::upper_bound(kHidden, cp, {}, &CodePointRange::first);
  return after != kHidden.begin() && cp <= std::prev(after)->last;
}

}  // namespace qarn_mcp::settings_registry
