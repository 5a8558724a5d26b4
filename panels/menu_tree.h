// A program's menus as data: the panels, their entries as on screen and
// the files the entries show, for writing an issue out (the host's
// --export). Each program builds its tree from its content tables.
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
    // The colours the texts are shown in on a colour adapter.
    uint8_t text_attr = 0x0F;
    uint8_t prompt_attr = 0x0F;
};

struct ContentTables;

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
