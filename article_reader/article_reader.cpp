#include "article_reader/article_reader.h"

#include "article_reader/content.h"
#include "articles/viewer.h"
#include "console/console.h"
#include "panels/colour_settings.h"
#include "panels/renderer.h"

namespace article_reader {

namespace {

using namespace reader;

ProgramState program_state;

void select(ProgramState& s, uint16_t title, uint16_t body) {
    s.title_index = title;
    s.prompt_index = PROMPT_ADVANCE_BACK;
    s.body_index = body;
    s.draw_op = DRAW_PANEL;
}

void article_menu(ProgramState& s, const ArticleMenu& menu) {
    for (;;) {
        select(s, menu.title, menu.body);
        draw(s);
        for (;;) {
            read_key(s);
            if (s.last_key < menu.entries + 1) {
                view_article(s, menu.records);
                break;
            }
            if (s.last_key == KEY_ESC) return;
        }
    }
}

void languages_panel(ProgramState& s) {
    for (;;) {
        select(s, 7, 8);
        draw(s);
        for (;;) {
            read_key(s);
            if (s.last_key >= KEY_F1 && s.last_key <= KEY_F8) {
                article_menu(s, LANGUAGE_MENUS[s.last_key - 1]);
                break;
            }
            if (s.last_key == KEY_ESC) return;
        }
    }
}

void main_menu(ProgramState& s) {
    for (;;) {
        select(s, 2, 2);
        draw(s);
        for (;;) {
            read_key(s);
            const KeyCode key = s.last_key;
            if (key == KEY_F1) {
                article_menu(s, EDITORS_CONSOLE);
            } else if (key == KEY_F2) {
                colour_settings_panel(s);
            } else if (key == KEY_F3) {
                article_menu(s, PERSONAL_COMPUTER_AGE);
            } else if (key == KEY_F4) {
                article_menu(s, OPERATING_SYSTEMS);
            } else if (key == KEY_F5) {
                article_menu(s, HARDWARE);
            } else if (key == KEY_F6) {
                languages_panel(s);
            } else if (key == KEY_ESC) {
                return;
            } else {
                continue;
            }
            break;
        }
    }
}

// Blanks row 1 inside the frame, where the masthead put its two lines.
void blank_row_1(ProgramState& s) {
    uint8_t* c = screen_cells(s) + 160;
    for (int column = 1; column <= 78; ++column) {
        c[column * 2] = ' ';
        c[column * 2 + 1] = s.text_attr;
    }
}

enum class Panel { Title, BecauseYouAsked, Highlights, Sponsors, MainMenu, Exit };

Panel front_matter(ProgramState& s, uint16_t title, uint16_t body, Panel back, Panel next) {
    select(s, title, body);
    draw(s);
    read_key(s);
    return s.last_key == KEY_ESC ? back : next;
}

}  // namespace

ProgramState& state() { return program_state; }

void run(pc::Platform& platform) {
    ProgramState& s = program_state;
    init_program_state(s, platform, PROFILE);
    detect_adapter(s);
    hide_cursor(s);
    park_cursor(s);
    s.draw_op = DRAW_FULL_PANEL;

    Panel panel = Panel::Title;
    while (panel != Panel::Exit) {
        switch (panel) {
            case Panel::Title:
                s.title_index = 0;
                s.prompt_index = PROMPT_ADVANCE_EXIT;
                s.body_index = 0;
                draw(s);
                read_key(s);
                blank_row_1(s);
                panel = s.last_key == KEY_ESC ? Panel::Exit : Panel::BecauseYouAsked;
                break;
            case Panel::BecauseYouAsked:
                panel = front_matter(s, 17, 18, Panel::Title, Panel::Highlights);
                break;
            case Panel::Highlights:
                panel = front_matter(s, 18, 3, Panel::BecauseYouAsked, Panel::Sponsors);
                break;
            case Panel::Sponsors:
                panel = front_matter(s, 1, 1, Panel::Highlights, Panel::MainMenu);
                break;
            case Panel::MainMenu:
                main_menu(s);
                panel = Panel::Sponsors;
                break;
            case Panel::Exit: break;
        }
    }
    restore_cursor(s);
    s.draw_op = DRAW_CLEAR;
    draw(s);
    platform.dos_exit();
}

}  // namespace article_reader
