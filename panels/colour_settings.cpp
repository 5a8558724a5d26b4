/*
 * Runs the colour panel as a loop: wait for a key, step one colour, redraw in full with the new
 * value. Colours change directly in the program state, so they stay in force after Esc, which
 * undoes nothing. A mono adapter gets a message on the prompt line instead of the loop.
 */
#include "panels/colour_settings.h"

#include "console/console.h"
#include "panels/renderer.h"

namespace reader {

void colour_settings_panel(ProgramState& s) {
    s.title_index = s.profile->colour_title;
    s.prompt_index = s.profile->prompts.advance_back;
    s.body_index = s.profile->colour_body;
    s.draw_op = DRAW_PANEL;
    draw(s);
    for (;;) {
        s.draw_op = DRAW_FULL_PANEL;
        if (s.adapter == AdapterKind::Mono) {
            tell_on_prompt_line(s, s.profile->prompts.no_colour);
            return;
        }
        for (;;) {
            read_key(s);
            // Below 5, whatever is not F1 to F3 reaches the switch's default, the border.
            if (s.last_key < 5) break;
            if (s.last_key == s.profile->keys.esc) return;
        }
        switch (s.last_key) {
            case KEY_F1:
                s.fg_colour = static_cast<uint8_t>((s.fg_colour + 1) & 0x0F);
                compose_text_attr(s);
                break;
            case KEY_F2:
                // Three bits, so 7 wraps to 0; the foreground has four and wraps after 15.
                s.bg_colour = static_cast<uint8_t>((s.bg_colour + 1) & 0x07);
                compose_text_attr(s);
                break;
            case KEY_F3:
                s.prompt_attr = static_cast<uint8_t>((s.prompt_attr + 1) & 0x0F);
                break;
            default:
                s.border_colour = static_cast<uint8_t>((s.border_colour + 1) & 0x0F);
                apply_border_colour(s);
                break;
        }
        s.title_index = s.profile->colour_title;
        s.prompt_index = s.profile->prompts.advance_back;
        s.body_index = s.profile->colour_body;
        s.draw_op = DRAW_FULL_PANEL;
        draw(s);
    }
}

}  // namespace reader
