// The menu a right-click opens in the program's pages. A desktop program
// shows none of the web engine's own (Open Link, Open Link in New Window,
// Download Linked File, Reload, Inspect Element): a text field keeps its
// editing entries, and a right-click anywhere else opens nothing.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <vector>

namespace corvane::platform {

// Whether a text field's menu entry edits its text: cut, copy, paste,
// delete, select all, and the spelling's guesses.
bool edits_text(WebKitContextMenuAction action);

// Which of a text field's menu entries stay, by position: the editing ones,
// and the separators that still part two groups of them (none at either end,
// never two in a row). An entry is its action, or none for a separator.
std::vector<bool> kept_entries(const std::vector<std::optional<WebKitContextMenuAction>>& entries);

// Gives the view only those menus.
void keep_only_editing_menus(WebKitWebView* view);

}  // namespace corvane::platform
