// A program's menus as data. Each program writes its menus once, as a
// MenuTable in its own folder: its navigation runs that table
// (run_menu_table), and the tree of panels with their entries as on screen
// and the files they show (MenuTree, for the host's --export, --search and
// its walks to an article) is made from it (menu_tree_of).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/program_state.h"

namespace reader {

struct MenuItem {
    std::string label;  // as on screen ("<F1> : Table of Contents"), code page 437
    std::string file;   // the file it shows ("TOC.TXT"), or empty
    int panel = -1;     // the panel it opens (an index into MenuTree::panels), or -1
    bool own = false;   // its key opens a panel of the program's own (colour settings)
};

struct MenuPanel {
    std::string title;
    std::vector<MenuItem> items;
};

struct MenuTree {
    std::string magazine;
    // The issue and its date as the title panel shows them ("Issue 9",
    // "December 1984").
    std::string issue, date;
    std::vector<MenuPanel> panels;  // the first is the main menu
    // The panels after the title panel and before the main menu: any key
    // but Esc goes on to the next, Esc back.
    int front_matter = 0;
    // The colours the texts are shown in on a colour adapter.
    uint8_t text_attr = 0x0F;
    uint8_t prompt_attr = 0x0F;
};

struct ContentTables;
struct MenuTable;

// One entry of a menu panel: the F-key that chooses it (the entry's line
// on the panel is key - KEY_F1) and what it opens.
struct MenuEntry {
    KeyCode key = KEY_NONE;
    const NameRecord* file = nullptr;  // a file shown in the viewer
    const MenuTable* panel = nullptr;  // a menu panel run as a table
    // A panel of the program's own (the colour settings, the demos) run in
    // the entry's place; where `panel` is set too, that table names the
    // panel's entries and files for the tree.
    void (*own)(ProgramState&) = nullptr;
};

struct MenuTable {
    uint16_t title = 0, body = 0;
    const MenuEntry* entries = nullptr;
    uint16_t count = 0;

    // The entry chosen by `key`, or null.
    const MenuEntry* find(KeyCode key) const {
        for (uint16_t i = 0; i < count; ++i)
            if (entries[i].key == key) return &entries[i];
        return nullptr;
    }
};

// How a program shows a file of its menus (its viewer, until Esc).
using ShowFile = void (*)(ProgramState&, const NameRecord&);

// Shows the table's panel and runs it until Esc: an entry's key opens what
// it names (its own panel, else its file, else its sub-menu), after which
// the panel is drawn again; any other key changes nothing.
void run_menu_table(ProgramState& s, const MenuTable& table, ShowFile show);

// The issue as its masthead names it: the magazine's name (the masthead
// panel's title), the issue and its date.
struct Masthead {
    uint16_t title;
    const char* issue;
    const char* date;
};

// The tree of a main menu's table: the main menu first, then each panel an
// entry opens, depth first in the order of the entries.
MenuTree menu_tree_of(const ContentTables& content, const Masthead& masthead,
                      const MenuTable& main_menu, int front_matter);

// A panel of the content tables: its title, and its body's lines as entries
// that show no file and open no panel yet.
MenuPanel menu_panel(const ContentTables& content, uint16_t title, uint16_t body);
// The lines of a body's panel text, in order, without its empty slots.
std::vector<std::string> body_lines(const char* text);
// A title's text without its end mark.
std::string title_text(const char* text);
// "TOC.TXT" for the record "TOC     TXT".
std::string record_file_name(const NameRecord& record);

}  // namespace reader
