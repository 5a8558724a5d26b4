/*
 * Runs the reader on one static state record, which run and view each reset first. run then sets
 * up the engine and enters the panel chain, which passes through the front matter to the main
 * menu, where a chosen file opens in the article viewer. view does the same set-up but shows a
 * single file without the chain.
 */
#include "showcase_reader/showcase_reader.h"

#include "articles/view_file.h"
#include "articles/viewer.h"
#include "console/console.h"
#include "machine/platform/bytes.h"
#include "panels/colour_settings.h"
#include "panels/panel_chain.h"
#include "panels/renderer.h"
#include "showcase_reader/content.h"
#include "showcase_reader/issue_text.h"

namespace showcase_reader {

namespace {

using namespace reader;

ShowcaseState program_state;

void show_file(ProgramState& s, const NameRecord& record) {
    view_article(s, record);
}

void main_menu(ProgramState& s) {
    run_menu_table(s, MAIN_MENU, show_file);
}

constexpr FrontMatterPanel FRONT_MATTER[] = {
    {TITLE_BECAUSE_YOU_ASKED, BODY_BECAUSE_YOU_ASKED},
    {TITLE_HIGHLIGHTS, BODY_HIGHLIGHTS},
    {TITLE_ADVERTISERS, BODY_ADVERTISERS},
};
// The 3 must match the number of FRONT_MATTER entries; menu_tree passes on the same count.
constexpr PanelChain CHAIN = {TITLE_MASTHEAD, BODY_MASTHEAD, FRONT_MATTER, 3, main_menu};

// The linear address is segment * 16 + offset, so 0600h:002Ch reads the word at 0602Ch.
uint16_t word_at(pc::Platform& platform, uint16_t segment, uint16_t offset) {
    return pc::get16(platform.memory() + pc::linear(segment, offset));
}

}  // namespace

ShowcaseState& state() {
    return program_state;
}

bool view(pc::Platform& platform, const char name11[11]) {
    ShowcaseState& s = program_state;
    s = ShowcaseState{};
    s.selected_demo = &s.demos[0];
    init_program_state(s, platform, PROFILE);
    return view_one_file(s, name11);
}

reader::MenuTree menu_tree() {
    return reader::menu_tree_of(CONTENT,
                                {TITLE_MASTHEAD, MASTHEAD_ISSUE_LABEL, MASTHEAD_ISSUE_DATE},
                                MAIN_MENU, CHAIN.panel_count);
}

void run(pc::Platform& platform) {
    ShowcaseState& s = program_state;
    s = ShowcaseState{};
    // The assignment above left this pointer null, so it is set afterwards, into the record's own
    // demos array.
    s.selected_demo = &s.demos[0];
    init_program_state(s, platform, PROFILE);  // keeps psp_segment
    s.environment_segment = word_at(platform, s.psp_segment, pc::psp::ENVIRONMENT_SEGMENT);
    run_panel_chain(s, CHAIN);
}

}  // namespace showcase_reader
