// The article reader's menus as data, from its content tables.
#include "article_reader/article_reader.h"
#include "article_reader/content.h"
#include "article_reader/issue_text.h"

namespace article_reader {

namespace {

using reader::MenuItem;
using reader::MenuPanel;
using reader::MenuTree;

MenuPanel panel(uint16_t title, uint16_t body) {
    return reader::menu_panel(CONTENT, title, body);
}

// Returns the new panel's index, not a pointer, because a later push_back may move the panels in
// memory.
int add_article_menu(MenuTree& tree, const ArticleMenu& menu) {
    MenuPanel p = panel(menu.title, menu.body);
    // Bounded by both counts, so neither a record without a text line nor a line without a record
    // is touched.
    for (uint16_t k = 0; k < menu.entries && k < p.items.size(); ++k)
        p.items[k].file = reader::record_file_name(menu.records[k]);
    tree.panels.push_back(std::move(p));
    return static_cast<int>(tree.panels.size() - 1);
}

}  // namespace

MenuTree menu_tree() {
    MenuTree tree;
    tree.magazine = reader::title_text(CONTENT.titles[0].text);
    tree.issue = MASTHEAD_ISSUE_LABEL;
    tree.date = MASTHEAD_ISSUE_DATE;
    // The main menu has to be added first: the loop below links its items through panels[0].
    tree.panels.push_back(panel(TITLE_MAIN_MENU, BODY_MAIN_MENU));
    for (size_t key = 0; key < std::size(MAIN_MENU_SUBMENUS); ++key) {
        // Stays -1 for a key that opens neither an article menu nor Languages.
        int opened = -1;
        if (MAIN_MENU_SUBMENUS[key]) {
            opened = add_article_menu(tree, *MAIN_MENU_SUBMENUS[key]);
        } else if (key + 1 == 6) {  // F6: Languages
            // Languages goes in ahead of its sub-menus, so they can be linked to it as they are
            // added. It is looked up by index each time, as adding a panel may move it.
            tree.panels.push_back(panel(TITLE_LANGUAGES, BODY_LANGUAGES));
            opened = static_cast<int>(tree.panels.size() - 1);
            for (size_t language = 0; language < std::size(LANGUAGE_MENUS); ++language) {
                const int sub = add_article_menu(tree, LANGUAGE_MENUS[language]);
                if (language < tree.panels[opened].items.size())
                    tree.panels[opened].items[language].panel = sub;
            }
        }
        if (key < tree.panels[0].items.size()) tree.panels[0].items[key].panel = opened;
    }
    return tree;
}

}  // namespace article_reader
