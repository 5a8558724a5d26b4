/*
 * Ties the issue's content tables to the shared reader code and holds the one state record that
 * both ways of running use. A full run and a single-file view each initialise that record with
 * PROFILE first, because the calls that follow work on it. A run then walks the panel chain, which
 * ends in the main menu; entries there that name a file come back through show_file.
 */
#include "article_reader/article_reader.h"

#include "article_reader/content.h"
#include "article_reader/issue_text.h"
#include "articles/view_file.h"
#include "articles/viewer.h"
#include "console/console.h"
#include "panels/panel_chain.h"
#include "panels/renderer.h"

namespace article_reader {

namespace {

using namespace reader;

ProgramState program_state;

void show_file(ProgramState& s, const NameRecord& record) {
    view_article(s, record);
}

void main_menu(ProgramState& s) {
    run_menu_table(s, MAIN_MENU, show_file);
}

constexpr FrontMatterPanel FRONT_MATTER[] = {
    {TITLE_BECAUSE_YOU_ASKED, BODY_BECAUSE_YOU_ASKED},
    {TITLE_HIGHLIGHTS, BODY_HIGHLIGHTS},
    {TITLE_SPONSORS, BODY_SPONSORS},
};
// The 3 is the length of FRONT_MATTER and must change with it; menu_tree also passes it on as the
// panel count.
constexpr PanelChain CHAIN = {TITLE_MASTHEAD, BODY_MASTHEAD, FRONT_MATTER, 3, main_menu};

}  // namespace

reader::MenuTree menu_tree() {
    return reader::menu_tree_of(CONTENT,
                                {TITLE_MASTHEAD, MASTHEAD_ISSUE_LABEL, MASTHEAD_ISSUE_DATE},
                                MAIN_MENU, CHAIN.panel_count);
}

ProgramState& state() {
    return program_state;
}

// name11 is a blank-padded 11-character DOS name without a dot, such as "HARD1   TXT", not a
// zero-terminated path.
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
