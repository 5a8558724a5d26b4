/*
 * Loads an article, shows it a window at a time and turns keys into moves of top_line, the 1-based
 * line at the window's top. view_article draws the page, waits for a key that handle_view_key
 * accepts, and draws again until Esc. Distances travel in the shared scroll_step, and the
 * profile's scroll rule settles forward moves and End.
 */
#include "articles/viewer.h"

#include "articles/loader.h"
#include "console/console.h"
#include "panels/renderer.h"

namespace reader {

namespace {

int16_t signed16(int value) {
    return static_cast<int16_t>(value);
}

// The scroll functions read their distance from s.scroll_step, so the step is lent for one draw
// and then put back; otherwise a one-line move would shrink later page moves.
void move_by(ProgramState& s, uint16_t op, uint16_t step) {
    const uint16_t saved = s.scroll_step;
    s.scroll_step = step;
    s.draw_op = op;
    draw(s);
    s.scroll_step = saved;
}

// One key of the viewer: true when it was a key of the reader's table (its
// action done), false for a key the viewer ignores.
bool handle_view_key(ProgramState& s) {
    const KeyMap& k = s.profile->keys;
    const KeyCode key = s.last_key;
    if (key == KEY_NONE) return false;
    if (key == k.pgup) {
        move_by(s, SCROLL_BACK, s.scroll_step);
    } else if (key == k.pgdn) {
        move_by(s, SCROLL_FORWARD, s.scroll_step);
    } else if (key == k.home) {
        s.top_line = 1;
    } else if (key == k.end) {
        scroll_to_end(s);
    } else if (key == k.minus) {
        move_by(s, SCROLL_BACK, s.window_lines);
    } else if (key == k.plus) {
        move_by(s, SCROLL_FORWARD, s.window_lines);
    } else if (key == k.up) {
        move_by(s, SCROLL_BACK, 1);
    } else if (key == k.down) {
        move_by(s, SCROLL_FORWARD, 1);
    } else {
        return false;
    }
    return true;
}

}  // namespace

void reset_view_window(ProgramState& s) {
    s.top_line = 1;
    s.window_lines = 22;
    s.scroll_step = s.profile->scroll_step;
}

void copy_page(ProgramState& s) {
    uint8_t* cells = screen_cells(s);
    const int32_t first = (static_cast<int32_t>(signed16(s.top_line)) - 1) * s.line_width;
    const int32_t count = static_cast<int32_t>(s.window_lines) * s.line_width;
    const bool timed = s.adapter == AdapterKind::Colour;
    for (int32_t i = 0; i < count && i < pc::TEXT_CELLS; ++i) {
        const int32_t p = first + i;
        const uint8_t ch = (p >= 0 && p < s.write_pos) ? s.text_buffer[p] : ' ';
        if (timed) {
            // Wait out an inactive period already under way, then wait for the next to begin, so
            // the write starts with a fresh period and makes no snow.
            while (s.platform->port_in(pc::PORT_STATUS) & pc::STATUS_DISPLAY_INACTIVE) {
            }
            while (!(s.platform->port_in(pc::PORT_STATUS) & pc::STATUS_DISPLAY_INACTIVE)) {
            }
        }
        // Only the character byte is written; the attribute beside it stays.
        cells[i * 2] = ch;
    }
}

void scroll_back(ProgramState& s) {
    int16_t next = signed16(s.top_line - s.scroll_step);
    s.top_line = next < 1 ? 1 : static_cast<uint16_t>(next);
}

void scroll_forward(ProgramState& s) {
    s.profile->scroll_rule->forward(s);
}

void scroll_to_end(ProgramState& s) {
    s.profile->scroll_rule->to_end(s);
}

namespace {

// Never past the text: a move that would leave fewer than three lines of
// it puts them at the top; Down stops there.
void forward_keeping_last_lines(ProgramState& s) {
    const int16_t total = signed16(s.total_lines);
    const int16_t top = signed16(s.top_line);
    const int16_t next = signed16(top + s.scroll_step);
    if (s.scroll_step == 1 && signed16(total - top) < 3) return;
    if (signed16(total - next) > 0) {
        s.top_line = static_cast<uint16_t>(next);
        return;
    }
    const int16_t last = signed16(total - 2);
    s.top_line = last < 1 ? 1 : static_cast<uint16_t>(last);
}

void end_keeping_last_lines(ProgramState& s) {
    const int16_t end = signed16(s.total_lines - s.scroll_step);
    s.top_line = end < 1 ? 1 : static_cast<uint16_t>(end);
}

// Whole windows: a move happens only while it stays within the text.
void forward_by_whole_windows(ProgramState& s) {
    const int16_t next = signed16(s.top_line + s.scroll_step);
    if (signed16(s.total_lines - next) >= 0) s.top_line = static_cast<uint16_t>(next);
}

void end_by_whole_windows(ProgramState& s) {
    if (s.total_lines < s.scroll_step) {
        s.top_line = 1;
    } else {
        s.top_line = static_cast<uint16_t>(s.line_count - s.scroll_step + 1);
    }
}

}  // namespace

const ScrollRule SCROLL_KEEPING_LAST_LINES = {forward_keeping_last_lines, end_keeping_last_lines};
const ScrollRule SCROLL_BY_WHOLE_WINDOWS = {forward_by_whole_windows, end_by_whole_windows};

void view_article(ProgramState& s, const NameRecord* table) {
    // last_key counts entries from 1 here, so it must be at least 1 and within the table.
    view_article(s, table[s.last_key - 1]);
}

void view_article(ProgramState& s, const NameRecord& record) {
    const PromptNumbers& prompts = s.profile->prompts;
    s.load_status = LOAD_OK;
    reset_loader(s);
    show_prompt(s, prompts.retrieving);
    load_with_fallback(s, record);
    if (s.load_status == LOAD_TOO_LARGE) {
        tell_on_prompt_line(s, prompts.too_large);
    } else if (s.load_status == LOAD_OK) {
        redraw_prompt_box(s);
        show_prompt(s, prompts.view_keys);
        s.viewer_active = true;
        for (;;) {
            s.draw_op = DRAW_PAGE;
            draw(s);
            // Ignored keys cause no redraw; Esc is tested first and never reaches handle_view_key.
            do {
                read_key(s);
            } while (s.last_key != s.profile->keys.esc && !handle_view_key(s));
            if (s.last_key == s.profile->keys.esc) break;
        }
        reset_view_window(s);
        s.viewer_active = false;
        s.draw_op = DRAW_FRAME;
        draw(s);
    }
    reset_loader(s);
}

}  // namespace reader
