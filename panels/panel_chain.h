// The part of a reader's program that both readers share: start-up, the
// chain of front-matter panels from the title panel to the main menu, and
// the exit to DOS. What differs is data: the titles and bodies of the
// chain's panels and the program's own main menu.
#pragma once

#include <cstdint>

#include "console/program_state.h"

namespace reader {

// One front-matter panel after the title panel: Esc goes back one panel,
// any other key on to the next; after the last one comes the main menu.
struct FrontMatterPanel {
    uint16_t title, body;
};

struct PanelChain {
    uint16_t title_panel_title, title_panel_body;
    const FrontMatterPanel* panels;
    uint16_t panel_count;
    // Runs until Esc; the chain then goes back to its last panel.
    void (*main_menu)(ProgramState&);
};

// One key of a menu panel and what it opens.
struct MenuChoice {
    KeyCode key;
    void (*open)(ProgramState&);
};

// Shows a menu panel and runs it until Esc: a key among the choices opens
// what it names, after which the panel is drawn again; any other key changes
// nothing.
void run_menu(ProgramState& s, uint16_t title, uint16_t body, const MenuChoice* choices,
              uint16_t count);

// Detects the adapter, hides and parks the cursor, walks the chain from the
// title panel until Esc there, then restores the cursor, clears the screen
// and returns to DOS.
void run_panel_chain(ProgramState& s, const PanelChain& chain);

// Selects an ordinary panel for the next draw: its title and body, the
// advance-or-back prompt, DRAW_PANEL.
void select_panel(ProgramState& s, uint16_t title, uint16_t body);

}  // namespace reader
