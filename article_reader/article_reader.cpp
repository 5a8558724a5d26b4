#include "article_reader/article_reader.h"

#include <iterator>

#include "article_reader/content.h"
#include "articles/view_file.h"
#include "articles/viewer.h"
#include "console/console.h"
#include "panels/colour_settings.h"
#include "panels/panel_chain.h"
#include "panels/renderer.h"

namespace article_reader {

namespace {

using namespace reader;

ProgramState program_state;

void article_menu(ProgramState& s, const ArticleMenu& menu) {
    for (;;) {
        select_panel(s, menu.title, menu.body);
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
        select_panel(s, TITLE_LANGUAGES, BODY_LANGUAGES);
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

// The sub-menu of a main-menu key, from MAIN_MENU_SUBMENUS.
template <KeyCode key>
void open_submenu(ProgramState& s) {
    article_menu(s, *MAIN_MENU_SUBMENUS[key - KEY_F1]);
}

constexpr MenuChoice MAIN_MENU[] = {
    {KEY_F1, open_submenu<KEY_F1>}, {KEY_F2, colour_settings_panel},
    {KEY_F3, open_submenu<KEY_F3>}, {KEY_F4, open_submenu<KEY_F4>},
    {KEY_F5, open_submenu<KEY_F5>}, {KEY_F6, languages_panel},
};

void main_menu(ProgramState& s) {
    run_menu(s, TITLE_MAIN_MENU, BODY_MAIN_MENU, MAIN_MENU, std::size(MAIN_MENU));
}

constexpr FrontMatterPanel FRONT_MATTER[] = {
    {TITLE_BECAUSE_YOU_ASKED, BODY_BECAUSE_YOU_ASKED},
    {TITLE_HIGHLIGHTS, BODY_HIGHLIGHTS},
    {TITLE_SPONSORS, BODY_SPONSORS},
};
constexpr PanelChain CHAIN = {TITLE_MASTHEAD, BODY_MASTHEAD, FRONT_MATTER, 3, main_menu};

}  // namespace

ProgramState& state() {
    return program_state;
}

bool view(pc::Platform& platform, const char name11[11]) {
    ProgramState& s = program_state;
    init_program_state(s, platform, PROFILE);
    return view_one_file(s, name11);
}

void run(pc::Platform& platform) {
    ProgramState& s = program_state;
    init_program_state(s, platform, PROFILE);
    run_panel_chain(s, CHAIN);
}

}  // namespace article_reader
