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

// Detects the adapter, hides and parks the cursor, walks the chain from the
// title panel until Esc there, then restores the cursor, clears the screen
// and returns to DOS.
void run_panel_chain(ProgramState& s, const PanelChain& chain);

// Fills the PanelSelection of an ordinary panel: its title and body, the
// advance-or-back prompt, DRAW_PANEL.
void select_panel(ProgramState& s, uint16_t title, uint16_t body);

}  // namespace reader
