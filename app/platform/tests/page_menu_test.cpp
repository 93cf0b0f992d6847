// A right-click in a text field keeps its editing entries and nothing of
// the web engine's own; separators still part what is left.
#include <gtest/gtest.h>

#include "../src/page_menu.hpp"

namespace corvane::platform {
namespace {

TEST(PageMenu, OnlyEditingEntriesStay) {
  for (const auto action : {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                            WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE,
                            WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS})
    EXPECT_TRUE(edits_text(action)) << action;
  for (const auto action :
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
        WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION})
    EXPECT_FALSE(edits_text(action)) << action;
}

TEST(PageMenu, SeparatorsPartOnlyWhatIsLeft) {
  using Entries = std::vector<std::optional<WebKitContextMenuAction>>;
  constexpr std::nullopt_t line = std::nullopt;
  struct Case {
    const char* menu;
    Entries entries;
    std::vector<bool> kept;
  };
  const Case cases[] = {
      {"a field's menu with the engine's entries",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, line,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, line, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
        WEBKIT_CONTEXT_MENU_ACTION_UNICODE, line, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {true, true, true, true, true, false, false, false, false, false}},
      {"a group taken out between two kept ones",
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, line, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, line,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE},
       {true, true, false, false, true}},
      {"nothing before the first editing entry",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, line, WEBKIT_CONTEXT_MENU_ACTION_PASTE},
       {false, false, true}},
      {"nothing to edit", {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, line, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK}, {false, false, false}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(kept_entries(c.entries), c.kept) << c.menu;
}

}  // namespace
}  // namespace corvane::platform
