#include "panels/panel_chain.h"

#include "console/console.h"
#include "panels/renderer.h"

namespace reader {

namespace {

// Blanks row 1 inside the frame, where the masthead put its two lines. The
// write goes straight to video memory, outside `draw`.
void blank_row_1(ProgramState& s) {
    uint8_t* c = screen_cells(s) + pc::TEXT_ROW_BYTES;
    for (int column = 1; column <= 78; ++column) {
        c[column * 2] = ' ';
        c[column * 2 + 1] = s.text_attr;
    }
}

// The title panel leaves draw_op as it finds it: DRAW_FULL_PANEL at
// start-up, DRAW_PANEL when the user comes back to it. True: Esc.
bool title_panel(ProgramState& s, const PanelChain& chain) {
    s.title_index = chain.title_panel_title;
    s.prompt_index = s.profile->prompts.advance_exit;
    s.body_index = chain.title_panel_body;
    draw(s);
    read_key(s);
    blank_row_1(s);
    return s.last_key == s.profile->keys.esc;
}

}  // namespace

void select_panel(ProgramState& s, uint16_t title, uint16_t body) {
    s.title_index = title;
    s.prompt_index = s.profile->prompts.advance_back;
    s.body_index = body;
    s.draw_op = DRAW_PANEL;
}

void run_menu(ProgramState& s, uint16_t title, uint16_t body, const MenuChoice* choices,
              uint16_t count) {
    for (;;) {
        select_panel(s, title, body);
        draw(s);
        const MenuChoice* chosen = nullptr;
        while (!chosen) {
            read_key(s);
            if (s.last_key == s.profile->keys.esc) return;
            for (uint16_t i = 0; i < count && !chosen; ++i)
                if (choices[i].key == s.last_key) chosen = &choices[i];
        }
        chosen->open(s);
    }
}

void run_panel_chain(ProgramState& s, const PanelChain& chain) {
    detect_adapter(s);
    hide_cursor(s);
    park_cursor(s);
    s.draw_op = DRAW_FULL_PANEL;

    // 0 is the title panel, 1..panel_count the front matter, then the main
    // menu; -1 the exit.
    const int main_menu = chain.panel_count + 1;
    int at = 0;
    while (at >= 0) {
        if (at == 0) {
            at = title_panel(s, chain) ? -1 : 1;
        } else if (at == main_menu) {
            chain.main_menu(s);
            at = chain.panel_count;
        } else {
            const FrontMatterPanel& panel = chain.panels[at - 1];
            select_panel(s, panel.title, panel.body);
            draw(s);
            read_key(s);
            at = s.last_key == s.profile->keys.esc ? at - 1 : at + 1;
        }
    }

    restore_cursor(s);
    s.draw_op = DRAW_CLEAR;
    draw(s);
    s.platform->dos_exit();
}

}  // namespace reader
