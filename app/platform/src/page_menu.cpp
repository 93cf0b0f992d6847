#include "page_menu.hpp"

#include <cstddef>

namespace corvane::platform {
namespace {

// Editable content's menu with every entry that is not editing taken out;
// no menu at all elsewhere, or when nothing is left.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  std::vector<WebKitContextMenuItem*> items;
  std::vector<std::optional<WebKitContextMenuAction>> entries;
  for (GList* at = webkit_context_menu_get_items(menu); at != nullptr; at = at->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
    items.push_back(item);
    entries.push_back(webkit_context_menu_item_is_separator(item)
                          ? std::nullopt
                          : std::optional(webkit_context_menu_item_get_stock_action(item)));
  }
  const std::vector<bool> kept = kept_entries(entries);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!kept[i]) webkit_context_menu_remove(menu, items[i]);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

bool edits_text(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      return true;
    default:
      return false;
  }
}

std::vector<bool> kept_entries(const std::vector<std::optional<WebKitContextMenuAction>>& entries) {
  std::vector<bool> kept(entries.size(), false);
  // A separator is kept once an editing entry follows it, and only when one
  // came before it since the last kept separator.
  std::optional<std::size_t> pending;
  bool any = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i]) {
      if (any && !pending) pending = i;
      continue;
    }
    if (!edits_text(*entries[i])) continue;
    if (pending) kept[*pending] = true;
    pending.reset();
    kept[i] = true;
    any = true;
  }
  return kept;
}

void keep_only_editing_menus(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace corvane::platform
