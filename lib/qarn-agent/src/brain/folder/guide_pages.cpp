// The guide pages: README.md for the user, AGENTS.md and CLAUDE.md for AI
// agents that work in the notes folder. Fixed texts; README and AGENTS say
// how the folder sits in the user's vault.
#include <fmt/format.h>

#include "qarn_agent/brain/folder/pages.hpp"

namespace qarn_agent::brain::folder {
namespace {

// Each holds one "{}" for the text that depends on the vault, and no other
// brace.
constexpr std::string_view kReadme =
    "# Orvek brain\n"
    "\n"
    "Orvek, the corvane, writes this folder from your meetings, people and tasks. It is plain Markdown, "
    "so any editor, search tool or AI agent can read it.\n"
    "\n"
    "## What is here\n"
    "\n"
    "- `Meetings/YYYY/`: one page per meeting with its summary and action items.\n"
    "- `Meetings/YYYY/Transcripts/`: the full transcript of each meeting.\n"
    "- `People/`: one page per person, with what Orvek knows about them, the meetings they were in and "
    "the follow-ups they own.\n"
    "- `Tasks.md`: open follow-ups by owner, and the ones done in the last 30 days.\n"
    "- `AGENTS.md` and `CLAUDE.md`: instructions for AI agents that work here.\n"
    "\n"
    "## What you can edit\n"
    "\n"
    "Orvek rewrites the frontmatter of each page and everything between its `orvek:begin` and `orvek:end` "
    "markers (two HTML comments) whenever your meetings change. Anything you write under `## Notes` at "
    "the end of a page is yours: Orvek never overwrites it, and keeps it when a meeting is renamed. "
    "Transcript pages are rewritten in full, so keep notes on the meeting page.\n"
    "\n"
    "If you remove or move a page's markers, Orvek stops updating that page and says so in Settings. When "
    "a meeting or person is deleted in Orvek, its page is removed if its Notes are empty; if you wrote "
    "notes, the page stays and says it was deleted.\n"
    "\n"
    "## Open it in Obsidian\n"
    "\n"
    "{}\n";

constexpr std::string_view kAgents =
    "# Instructions for AI agents\n"
    "\n"
    "This folder is a Orvek brain: Markdown pages that Orvek, a corvane, writes from its database. Read "
    "anything here. Follow the rules below before you change anything.\n"
    "\n"
    "## Layout\n"
    "\n"
    "- `Meetings/YYYY/YYYY-MM-DD Title.md`: one meeting, with its summary, action items and a link to its "
    "transcript.\n"
    "- `Meetings/YYYY/Transcripts/YYYY-MM-DD Title (transcript).md`: the full transcript, one `[mm:ss] "
    "Speaker: text` line per turn.\n"
    "- `People/Name.md`: one person, with their role and organisation, facts (each linked to the meeting "
    "it came from), their meetings and the follow-ups they own.\n"
    "- `Tasks.md`: open follow-ups grouped by owner, and those done in the last 30 days.\n"
    "- `.orvek/index.json`: Orvek's own bookkeeping. Never edit it.\n"
    "\n"
    "Dates are local dates on this computer; `started` is the exact start time in UTC. Two pages that "
    "would get the same name get a short id at the end, such as `2026-11-03 Standup (k3j9xq).md`. {}\n"
    "\n"
    "## Frontmatter\n"
    "\n"
    "Every page starts with YAML frontmatter that Orvek owns.\n"
    "\n"
    "- `orvek_id`: Orvek's id for the meeting or person. It stays the same when a page is renamed, so use "
    "it to refer to a page.\n"
    "- `type`: `meeting`, `transcript`, `person`, `tasks` or `guide`.\n"
    "- Meetings: `title`, `date` (YYYY-MM-DD), `started` (ISO 8601), `duration` (m:ss or h:mm:ss), "
    "`collection`, `people` (links to People pages), `topics`, `format` and `transcript` (a link). A "
    "value Orvek does not know is left out.\n"
    "- Transcripts: `meeting` (a link) and `date`.\n"
    "- People: `name`, `role`, `org`, and `owner: true` for the app's user.\n"
    "- `deleted: true` marks a page whose meeting or person was deleted in Orvek.\n"
    "\n"
    "## Rules\n"
    "\n"
    "1. Orvek rewrites the frontmatter and everything between the `orvek:begin` and `orvek:end` markers "
    "(two HTML comments) whenever the data changes. Anything you write there is lost.\n"
    "2. Write only under the `## Notes` heading at the end of a page. Orvek never overwrites it. Leave "
    "the markers where they are: a page without them is no longer updated. Transcript pages have no Notes "
    "and are rewritten in full.\n"
    "3. Change tasks through Orvek or its MCP tools (such as `add_follow_ups`), not in Tasks.md. Tasks.md "
    "is a view: edits there are replaced.\n"
    "\n"
    "Do not rename, move or delete pages to change a meeting or a person. Orvek decides where pages live "
    "and moves them itself.\n";

constexpr std::string_view kClaude =
    "# CLAUDE.md\n"
    "\n"
    "This folder is a Orvek brain. Read @AGENTS.md first: it explains the layout, the frontmatter and the "
    "rules.\n"
    "\n"
    "The three rules:\n"
    "\n"
    "1. Orvek rewrites the frontmatter and everything between the `orvek:begin` and `orvek:end` markers. "
    "Do not edit there.\n"
    "2. Write only under the `## Notes` heading at the end of a page, and leave the markers in place.\n"
    "3. Change tasks in Orvek or through its MCP tools, never in Tasks.md.\n";

constexpr std::string_view kOwnVaultHint =
    "In Obsidian, choose Open folder as vault and pick this folder. Any Markdown editor works too.";
constexpr std::string_view kInVaultHint =
    "This folder sits inside your vault, so Obsidian already shows it. Links start with `Orvek/`, so they never "
    "clash with your own notes. Orvek writes only inside this folder.";
constexpr std::string_view kOwnVaultLinks =
    "Links are Obsidian wikilinks with the path from this folder and an alias: `[[People/Robin Vale|Robin Vale]]`.";
constexpr std::string_view kInVaultLinks =
    "Links are Obsidian wikilinks with the path from the vault root and an alias. This folder is `Orvek/` inside a "
    "larger vault, so links start with it: `[[Orvek/People/Robin Vale|Robin Vale]]`. Everything outside `Orvek/` "
    "belongs to the user.";

}  // namespace

std::string readme_body(bool in_vault) {
  return fmt::format(fmt::runtime(kReadme), in_vault ? kInVaultHint : kOwnVaultHint);
}

std::string agents_body(bool in_vault) {
  return fmt::format(fmt::runtime(kAgents), in_vault ? kInVaultLinks : kOwnVaultLinks);
}

std::string claude_body() { return std::string(kClaude); }

}  // namespace qarn_agent::brain::folder
