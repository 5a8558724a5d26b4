/*
 * Serves one menu table in two ways: run live against the keyboard, or flattened into a tree of
 * panels with labels and file names. Both follow the same entries, recursing into sub-menus, so
 * the tables must not form a cycle if a tree is to be made. Labels come from the panel texts,
 * matched to entries by F-key position.
 */
#include "panels/menu_tree.h"

#include "console/console.h"
#include "panels/content_tables.h"
#include "panels/panel_chain.h"
#include "panels/renderer.h"

namespace reader {

void run_menu_table(ProgramState& s, const MenuTable& table, ShowFile show) {
    for (;;) {
        select_panel(s, table.title, table.body);
        draw(s);
        const MenuEntry* chosen = nullptr;
        while (!chosen) {
            read_key(s);
            if (s.last_key == s.profile->keys.esc) return;
            chosen = table.find(s.last_key);
        }
        // `own` is tested first because an entry may also set `panel`, which then only describes
        // it for the tree. A sub-menu's Esc returns here, and the loop selects and draws this
        // panel again.
        if (chosen->own)
            chosen->own(s);
        else if (chosen->file)
            show(s, *chosen->file);
        else if (chosen->panel)
            run_menu_table(s, *chosen->panel, show);
    }
}

namespace {

int add_panel(MenuTree& tree, const ContentTables& content, const MenuTable& table) {
    // Pushed before its children, so the main menu gets index 0.
    tree.panels.push_back(menu_panel(content, table.title, table.body));
    const int index = static_cast<int>(tree.panels.size() - 1);
    for (uint16_t i = 0; i < table.count; ++i) {
        const MenuEntry& entry = table.entries[i];
        const size_t line = static_cast<size_t>(entry.key - KEY_F1);
        const int opened = entry.panel ? add_panel(tree, content, *entry.panel) : -1;
        // Indexed afresh, since the recursion may have grown the vector and moved its panels.
        if (entry.key < KEY_F1 || line >= tree.panels[index].items.size()) continue;
        MenuItem& item = tree.panels[index].items[line];
        if (entry.file) item.file = record_file_name(*entry.file);
        item.panel = opened;
        item.own = entry.own && !entry.panel && !entry.file;
    }
    return index;
}

}  // namespace

MenuTree menu_tree_of(const ContentTables& content, const Masthead& masthead,
                      const MenuTable& main_menu, int front_matter) {
    MenuTree tree;
    tree.front_matter = front_matter;
    tree.magazine = title_text(content.titles[masthead.title].text);
    tree.issue = masthead.issue;
    tree.date = masthead.date;
    add_panel(tree, content, main_menu);
    return tree;
}

MenuPanel menu_panel(const ContentTables& content, uint16_t title, uint16_t body) {
    MenuPanel panel;
    panel.title = title_text(content.titles[title].text);
    for (const std::string& line : body_lines(content.bodies[body].text))
        panel.items.push_back({line, "", -1});
    return panel;
}

std::vector<std::string> body_lines(const char* text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char* p = text; *p && *p != '@'; ++p) {
        // An empty line is dropped: "A~~B@" gives "A" and "B".
        if (*p == '~') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += *p;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string title_text(const char* text) {
    std::string title;
    for (const char* p = text; *p && *p != '~'; ++p) title += *p;
    return title;
}

std::string record_file_name(const NameRecord& record) {
    // Byte 0 is the drive, so the name starts at 1 and the extension at 9. For an all-blank field
    // find_last_not_of gives npos, and npos + 1 is 0, erasing it whole.
    std::string base(reinterpret_cast<const char*>(record.bytes + 1), 8);
    std::string ext(reinterpret_cast<const char*>(record.bytes + 9), 3);
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}

}  // namespace reader
